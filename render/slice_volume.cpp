/*
 * Builds in-memory volumes of 16-bit or 8-bit voxels, either filled from one TIFF file per slice
 * or backed by a single shared row of zeros. Loading allocates the whole zeroed block and its
 * pointer tables first, then reads, pads or cuts one slice at a time into it, widening the
 * caller's box on the way. Size and allocation failures go to fatal_error with the caller's
 * message, and the code after those calls relies on not being reached.
 */
#include "render/slice_volume.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "tiff/tiff_read.h"

namespace {

constexpr const char* kLoadFailure = "slice image memory allocation error.";

// a * b, or false when either is negative or the product leaves size_t.
bool checked_product(size_t a, int64_t b, size_t* product) {
    if (b < 0) return false;
    const size_t factor = static_cast<size_t>(b);
    // Dividing the limit avoids doing the multiplication that could wrap; a zero factor is
    // excluded first because it would divide by zero.
    if (factor != 0 && a > std::numeric_limits<size_t>::max() / factor) return false;
    *product = a * factor;
    return true;
}

// The overload is picked by the raster type, which lets the loader template serve both sample
// widths.
void read_slice(const std::string& path, ImageRows& rows) {
    read_tiff(path, nullptr, nullptr, nullptr, &rows, nullptr);
}
void read_slice(const std::string& path, ImageRows8& rows) {
    read_tiff8(path, nullptr, nullptr, nullptr, &rows, nullptr);
}

// Copies one slice image into slice z of the volume (padded with 0, or cut) and widens the box
// to the voxels of listed value, padding included.
template <class Sample>
void store_slice(const Raster<Sample>& image, int32_t z, const uint8_t* state,
                 bool padding_in_box, SliceVolumeOf<Sample>& volume, ObjectBox& box) {
    const int32_t width = volume.width();
    const int32_t copied = std::min(width, image.width());
    for (int32_t y = 0; y < volume.height(); ++y) {
        Sample* row = volume.writable_row(z, y);
        int32_t filled = 0;
        if (y < image.height()) {
            std::copy(image.row(y), image.row(y) + copied, row);
            filled = copied;
        }
        std::fill(row + filled, row + width, Sample{0});
        // With width 5, an image row 7 7 7 and both 7 and 0 listed, the scan covers 5 voxels and
        // last is 4; without padding it covers 3 and last is 2. Rows below the image then scan
        // nothing and are skipped.
        const int32_t scanned = padding_in_box ? width : filled;
        int32_t first = 0;
        while (first < scanned && !state[row[first]]) ++first;
        if (first == scanned) continue;
        // No lower limit is needed: the forward scan has already found a listed voxel at first,
        // where this loop stops at the latest.
        int32_t last = scanned - 1;
        while (!state[row[last]]) --last;
        box.widen(first, last, y, z);
    }
}

}  // namespace

template <class Sample>
SliceVolumeOf<Sample> load_slice_volume_as(std::vector<std::string> paths, int32_t width,
                                           int32_t height, int32_t depth, const uint8_t* state,
                                           ObjectBox& box, const char* failure,
                                           bool padding_in_box) {
    depth = std::max(depth, 0);
    auto volume = SliceVolumeOf<Sample>::make(width, height, depth, false, failure);
    // Paths beyond depth are ignored. Slices beyond the last path keep the zeros from make and do
    // not widen the box, even when padding counts.
    const int32_t listed = static_cast<int32_t>(std::min<size_t>(paths.size(), size_t(depth)));
    for (int32_t z = 0; z < listed; ++z) {
        Raster<Sample> image;
        read_slice(paths[static_cast<size_t>(z)], image);
        // Swapping with a temporary gives up the string's buffer, which clear() may keep.
        std::string().swap(paths[static_cast<size_t>(z)]);
        store_slice(image, z, state, padding_in_box, volume, box);
    }
    return volume;
}

template <class Sample>
SliceVolumeOf<Sample> SliceVolumeOf<Sample>::make(int32_t width, int32_t height, int32_t depth,
                                                  bool all_zero, const char* failure) {
    size_t row_count = 0, values = 0;
    // Depth is clamped for the product and its sign tested last, so a negative value is not cast
    // to a huge size_t.
    if (!checked_product(static_cast<size_t>(std::max(depth, 0)), height, &row_count) ||
        !checked_product(all_zero ? 1 : row_count, width, &values) || depth < 0)
        fatal_error(failure);
    SliceVolumeOf volume;
    volume.width_ = width;
    volume.height_ = height;
    volume.depth_ = depth;
    try {
        volume.slices_.resize(static_cast<size_t>(depth));
        volume.rows_.resize(all_zero ? static_cast<size_t>(height) : row_count);
        volume.data_.assign(values, Sample{0});
    } catch (const std::bad_alloc&) {
        fatal_error(failure);
    } catch (const std::length_error&) {
        fatal_error(failure);
    }
    // The tables point into data_ and rows_, so those must have their final size by now. For 3 x 2
    // x 4, row 5 starts at value 15 and slice 2 at row entry 4, making row 5 its y = 1.
    for (size_t r = 0; r < volume.rows_.size(); ++r)
        volume.rows_[r] = volume.data_.data() + (all_zero ? 0 : r * static_cast<size_t>(width));
    for (int32_t z = 0; z < depth; ++z)
        volume.slices_[z] = volume.rows_.data() +
                            (all_zero ? 0 : static_cast<size_t>(z) * static_cast<size_t>(height));
    return volume;
}

// The template bodies are in this source file, so these instantiations provide the two sample
// types to other files.
template class SliceVolumeOf<uint16_t>;
template class SliceVolumeOf<uint8_t>;
template SliceVolume load_slice_volume_as(std::vector<std::string>, int32_t, int32_t, int32_t,
                                          const uint8_t*, ObjectBox&, const char*, bool);
template SliceVolume8 load_slice_volume_as(std::vector<std::string>, int32_t, int32_t, int32_t,
                                           const uint8_t*, ObjectBox&, const char*, bool);

SliceVolume load_slice_volume(std::vector<std::string> paths, int32_t width, int32_t height,
                              int32_t depth, const uint8_t* state, ObjectBox& box) {
    return load_slice_volume_as<uint16_t>(std::move(paths), width, height, depth, state, box,
                                          kLoadFailure, true);
}

SliceVolume8 load_slice_volume8(std::vector<std::string> paths, int32_t width, int32_t height,
                                int32_t depth, const uint8_t* state, ObjectBox& box) {
    return load_slice_volume_as<uint8_t>(std::move(paths), width, height, depth, state, box,
                                         kLoadFailure, true);
}

SliceVolume zero_slice_volume(int32_t width, int32_t height, int32_t depth) {
    // Only width values, height row pointers and depth slice pointers are stored. writable_row
    // computes offsets for a full block and so does not suit this form.
    return SliceVolume::make(width, height, depth, true, "zero image memory allocation error.");
}

SliceVolume8 zero_slice_volume8(int32_t width, int32_t height, int32_t depth) {
    return SliceVolume8::make(width, height, depth, true, "zero image memory allocation error.");
}
