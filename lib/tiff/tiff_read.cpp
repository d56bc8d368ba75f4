#include "tiff/tiff_read.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "tiff/tiff_source.h"

namespace {

TiffCompression read_compression(TiffSource& source) {
    switch (source.short_tag(259).value_or(1)) {
        case 1: return TiffCompression::none;
        case 5: return TiffCompression::lzw;
        case 32773: return TiffCompression::packbits;
        default: source.fail("unknown image compression method.");
    }
}

// The checks of a full read after the size and depth, in the order they are made.
struct GreyLayout {
    TiffCompression compression;
    bool predictor;
    uint32_t rows_per_strip;
};

GreyLayout read_grey_layout(TiffSource& source, int32_t height) {
    GreyLayout layout;
    layout.compression = read_compression(source);
    auto photometric = source.short_tag(262);
    if (!photometric || !(*photometric <= 1 || *photometric == 3 || *photometric == 4))
        source.fail("bad photometric interpretation.");
    uint32_t fill_order = source.short_tag(266).value_or(1);
    if (fill_order != 1 && fill_order != 2) source.fail("unknown fill order.");
    source.set_reversed_fill(fill_order == 2);
    if (auto samples = source.short_tag(277); samples && *samples != 1)
        source.fail("bad samples per pixel.");
    uint32_t rows_per_strip = source.size_tag(278).value_or(static_cast<uint32_t>(height));
    if (rows_per_strip == 0) source.fail("bad rows per strip.");
    layout.rows_per_strip = std::min<uint32_t>(rows_per_strip, static_cast<uint32_t>(height));
    if (auto planar = source.short_tag(284); planar && *planar != 1)
        source.fail("bad planar configuration.");
    uint32_t predictor = source.short_tag(317).value_or(1);
    if (predictor != 1 && predictor != 2) source.fail("unknown differencing predictor.");
    layout.predictor = predictor == 2;
    return layout;
}

// Decodes the pixels into the rows that row_of(y) gives (each of at least `width` samples);
// `allocate` runs after the strip tables are checked and before the first row is decoded.
template <class RowOf, class Allocate>
void decode_grey_pixels(TiffSource& source, int32_t width, int32_t height, int32_t bits,
                        const GreyLayout& layout, RowOf row_of, Allocate allocate) {
    const uint32_t rps = layout.rows_per_strip;
    const uint64_t strips = (uint64_t(height) + rps - 1) / rps;
    std::vector<uint32_t> offsets = source.read_strip_table(273, strips, "offset");
    std::vector<uint32_t> counts = source.read_strip_table(279, strips, "bytes count");
    const uint64_t bytes_per_row = row_bytes(uint64_t(width), bits);
    for (uint64_t s = 0; s < strips; ++s) {
        uint64_t strip_rows = std::min<uint64_t>(rps, uint64_t(height) - s * rps);
        source.check_strip_capacity(layout.compression, offsets[s], counts[s],
                                    strip_rows * bytes_per_row);
    }
    std::vector<uint8_t> decoded;
    try {
        allocate();
        decoded.resize(bytes_per_row);
    } catch (const std::bad_alloc&) {
        source.fail("no allocatable memory for cell.");
    } catch (const std::length_error&) {
        source.fail("no allocatable memory for cell.");
    }
    for (uint64_t s = 0; s < strips; ++s) {
        uint64_t first_row = s * rps;
        uint64_t strip_rows = std::min<uint64_t>(rps, uint64_t(height) - first_row);
        StripReader strip(source, layout.compression, offsets[s], counts[s]);
        for (uint64_t r = 0; r < strip_rows; ++r) {
            auto* row = row_of(static_cast<int32_t>(first_row + r));
            strip.read(decoded.data(), bytes_per_row);
            unpack_samples(decoded.data(), bits, source.big_endian(), uint64_t(width), row);
            if (r + 1 == strip_rows) strip.finish();
            if (layout.predictor) undo_predictor(row, uint64_t(width), bits);
        }
    }
}

}  // namespace

void read_tiff(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
               ImageRows* rows, std::optional<std::string>* description) {
    TiffSource source(path);
    int32_t w = 0, h = 0, b = 1;
    if (width || height || rows) {
        source.read_size(w, h);
        if (width) *width = w;
        if (height) *height = h;
    }
    if (bits || rows) {
        uint32_t stored = source.short_tag(258).value_or(1);
        if (stored < 1 || stored > 16) source.fail("bad bits per sample.");
        b = static_cast<int32_t>(stored);
        if (bits) *bits = b;
    }
    if (description) *description = source.description();
    if (!rows) return;
    GreyLayout layout = read_grey_layout(source, h);
    decode_grey_pixels(
        source, w, h, b, layout, [rows](int32_t y) { return rows->row(y); },
        [rows, w, h] { *rows = ImageRows(w, h); });
}

bool read_tiff_into(const std::string& path, int32_t* width, int32_t* height,
                    ImageRows& image) {
    int32_t w = 0, h = 0, b = 1;
    {
        TiffSource source(path);
        source.read_size(w, h);
        uint32_t stored = source.short_tag(258).value_or(1);
        if (stored < 1 || stored > 16) source.fail("bad bits per sample.");
        b = static_cast<int32_t>(stored);
        GreyLayout layout = read_grey_layout(source, h);
        if (w <= image.width() && h <= image.height()) {
            decode_grey_pixels(
                source, w, h, b, layout, [&image](int32_t y) { return image.row(y); }, [] {});
            if (width) *width = w;
            if (height) *height = h;
            return true;
        }
    }
    // Too large for the image: the read goes on as read_tiff would, so that a fault of the
    // file is still reported before the caller reports the size.
    ImageRows rows;
    read_tiff(path, nullptr, nullptr, nullptr, &rows, nullptr);
    if (width) *width = w;
    if (height) *height = h;
    return false;
}
