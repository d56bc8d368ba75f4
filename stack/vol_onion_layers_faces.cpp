// vol_onion_layers_faces: 3-D layer map of the object of a slice stack (the voxels whose value
// a range list selects), peeled with the six face neighbours: every object voxel gets the
// number of its layer below the surface (1 outermost, at most 65535), every other voxel 0;
// outside the stack counts as background. Prints the number of layers and, with an output
// directory, writes the map slice for slice, named as the input slices, with 1, 2, 4, 8 or 16
// bits per sample as the number of layers needs. The layer of a voxel is its city-block
// distance to the background, found in two raster passes (common/layer_map).
#include "layer_map.h"

int main(int argc, char** argv) {
    const LayerMapProgram program{
        "usage : vol_onion_layers_faces orgDir nameFile rangeList {newDir}",
        /*cube=*/false, "no allocatable memory for cell.", /*empty_is_error=*/true};
    return run_layer_map(program, argc, argv);
}
