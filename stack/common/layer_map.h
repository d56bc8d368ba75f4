// The layer-map programs of slice stacks (vol_onion_layers_faces, vol_onion_layers_spatial):
// every voxel of the object (the voxels whose value a range list selects) gets the number of
// its layer below the object's surface, 1 for the outermost, every other voxel 0, and the map
// is written slice for slice with the bit depth its number of layers needs.
//
// Layer k + 1 is what survives one erosion of the voxels numbered k or more, everything outside
// the stack counting as background. Iterated erosion with the six face neighbours reaches a
// voxel after d layers exactly when its city-block distance to the nearest background voxel is
// d; with all 26 neighbours of the 3 x 3 x 3 cube, when its chessboard distance is d. So the
// layer number is that distance, capped at 65535, and both maps come from two raster passes
// (a forward pass that takes the neighbours already visited, then a backward pass with the
// others), whatever the number of layers.
#pragma once

// What sets one program of the pair apart.
struct LayerMapProgram {
    const char* usage;               // the usage line, also the message of a wrong count
    bool cube;                       // 26 neighbours instead of the six face neighbours
    const char* allocation_failure;  // the message when the map cannot be held
    bool empty_is_error;             // "no object area." for an empty selection (else 1 layer)
};

// Runs the program on its command line; returns the exit status (0), every failure ending the
// program through fatal_error.
int run_layer_map(const LayerMapProgram& program, int argc, char** argv);
