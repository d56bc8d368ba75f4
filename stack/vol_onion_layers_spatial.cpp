// vol_onion_layers_spatial: 3-D layer map of the object of a slice stack (the voxels whose
// value a range list selects), peeled with all 26 neighbours of the 3 x 3 x 3 cube: every
// object voxel gets the number of its layer below the surface (1 outermost, at most 65535),
// every other voxel 0; outside the stack counts as background. Prints the number of layers (1
// for an empty selection) and, with an output directory, writes the map slice for slice,
// named as the input slices, with 1, 2, 4, 8 or 16 bits per sample as the number of layers
// needs. The layer of a voxel is its chessboard distance to the background, found in two
// raster passes (common/layer_map).
#include "layer_map.h"

int main(int argc, char** argv) {
    const LayerMapProgram program{
        "usage : vol_onion_layers_spatial orgDir nameFile rangeList {newDir}",
        /*cube=*/true, "memory allocation error.", /*empty_is_error=*/false};
    return run_layer_map(program, argc, argv);
}
