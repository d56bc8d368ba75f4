// An image in memory: `height` rows of `width` samples, one block, row y at row(y).
// ImageRows (16-bit samples) is what the TIFF readers return and the writers take;
// ImageRows8 holds 8-bit samples for the byte-row writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class Sample>
class Raster {
public:
    Raster() = default;
    // A zeroed image; throws std::bad_alloc when it does not fit in memory.
    Raster(int32_t width, int32_t height, Sample fill = 0)
        : width_(width), height_(height),
          samples_(static_cast<size_t>(width) * static_cast<size_t>(height), fill) {}

    // Takes over `samples`, which must hold width * height values.
    Raster(int32_t width, int32_t height, std::vector<Sample>&& samples)
        : width_(width), height_(height), samples_(std::move(samples)) {}

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool empty() const { return samples_.empty(); }

    Sample* row(int32_t y) { return samples_.data() + static_cast<size_t>(y) * width_; }
    const Sample* row(int32_t y) const { return samples_.data() + static_cast<size_t>(y) * width_; }
    Sample& at(int32_t x, int32_t y) { return row(y)[x]; }
    Sample at(int32_t x, int32_t y) const { return row(y)[x]; }

    Sample* data() { return samples_.data(); }
    const Sample* data() const { return samples_.data(); }
    size_t size() const { return samples_.size(); }
    std::vector<Sample>& samples() { return samples_; }
    const std::vector<Sample>& samples() const { return samples_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<Sample> samples_;
};

using ImageRows = Raster<uint16_t>;
using ImageRows8 = Raster<uint8_t>;
