// Distance maps of 2-D binary objects, the counting engine of the erosion, dilation and layer
// programs: after `n` erosion steps with the 4-neighbour cross (outside the image counting as
// background) exactly the object pixels whose city-block distance to the background exceeds n
// are left, with the 3 x 3 square those whose chessboard distance exceeds n; and n dilation
// steps with the cross reach exactly the background pixels within city-block distance n of the
// object. So one map, made by two raster passes (forward with the neighbours already visited,
// then backward with the others), answers any number of steps at once.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_plane_volume.h"
#include "tiff/image_rows.h"

enum class Neighbourhood { cross, square };

constexpr uint32_t kFar = UINT32_MAX;  // a cell no zero cell has reached

// A width x height grid of distances inside a one-cell frame, so that every neighbour of a
// grid cell can be read without a bounds check.
class DistanceMap {
public:
    // `frame` is the value of the frame cells: 0 when the outside is background to measure
    // from, kFar when it is not. Sizes are checked in 64 bits; a map that cannot be held ends
    // the program with `failure` through fatal_error.
    DistanceMap(int32_t width, int32_t height, uint32_t frame, const char* failure);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Row y (from -1 to height) from its column 0 (columns -1 and width are the frame).
    uint32_t* row(int32_t y) { return cells_.data() + (static_cast<size_t>(y) + 1) * stride_ + 1; }
    const uint32_t* row(int32_t y) const {
        return cells_.data() + (static_cast<size_t>(y) + 1) * stride_ + 1;
    }

    // Every non-zero cell becomes its distance (in steps of the neighbourhood) to the nearest
    // zero cell, frame included; a cell that no zero cell reaches keeps kFar.
    void measure(Neighbourhood neighbourhood);

private:
    template <Neighbourhood kN>
    void pass(bool forward);

    int32_t width_, height_;
    size_t stride_;
    std::vector<uint32_t> cells_;
};

// The map of the rectangle `box` of `image`: cells of non-zero samples kFar (to be measured),
// others 0, the frame 0 (outside the box is background); measured with `neighbourhood`.
DistanceMap object_depths(const ImageRows& image, const VoxelBox& box,
                          Neighbourhood neighbourhood, const char* failure);
