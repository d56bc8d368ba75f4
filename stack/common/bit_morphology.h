// Layers of 3-D binary erosion and dilation with the six face neighbours on a BitPlaneVolume,
// computed 16 planes at a time with word operations: the neighbours along z are the word
// shifted by one bit (with the carry bit of the next or previous group), the other four are
// the neighbouring words of the same group.
//
// Both work on the exact box of the set voxels and keep it exact: every set voxel lies inside
// the box and every side of the box holds a set voxel (an empty box: nothing is set). Only the
// box (grown by one for a dilation) is visited, so the work per layer follows the object, not
// the volume.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_plane_volume.h"

// The size check of the opening and peeling programs before their layers: true when some
// extent of the box (xmax - xmin, ymax - ymin and, unless `planar`, zmax - zmin) is at most
// 2 * layers; never for a negative count.
bool too_thin(const VoxelBox& box, int64_t layers, bool planar = false);

class BitMorphology {
public:
    // Work space for layers on volumes of `volume`'s columns and rows: two planes and three
    // rows of words. Ends the program with `failure` through fatal_error when it cannot be
    // allocated.
    BitMorphology(const BitPlaneVolume& volume, const char* failure);

    // One dilation layer: sets every clear voxel with a set face neighbour, and widens `box`
    // by one on every side. The grown box must lie inside the volume (the margin); an empty
    // box is left as it is.
    void dilate(BitPlaneVolume& volume, VoxelBox& box);

    // One erosion layer: clears every set voxel with a clear face neighbour, voxels outside
    // the box (and outside the volume) counting as clear, and replaces `box` with the exact
    // box of the survivors, which is empty when none survive.
    void erode(BitPlaneVolume& volume, VoxelBox& box);

private:
    template <bool kDilate>
    void layer(BitPlaneVolume& volume, const VoxelBox& area, VoxelBox& survivors);

    std::vector<uint16_t> carry_in_;   // bit 15 of the previous group, before the layer
    std::vector<uint16_t> carry_out_;  // bit 15 of the current group, before the layer
    std::vector<uint16_t> above_;      // the row above the current one, before the layer
    std::vector<uint16_t> current_;    // the current row before the layer, padded by one word
    std::vector<uint16_t> zeros_;      // a row of clear words
};
