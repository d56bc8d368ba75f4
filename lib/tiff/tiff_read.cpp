#include "tiff/tiff_read.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "tiff/tiff_read_parts.h"
#include "tiff/tiff_source.h"

namespace {

// Size and bits per sample as read_tiff checks them; `max_bits` is 16, or 8 for read_tiff8.
void read_grey_header(TiffSource& source, bool size, bool depth, int32_t max_bits, int32_t& w,
                      int32_t& h, int32_t& b) {
    if (size) source.read_size(w, h);
    if (depth) {
        uint32_t stored = source.short_tag(258).value_or(1);
        if (stored < 1 || stored > uint32_t(max_bits)) source.fail("bad bits per sample.");
        b = static_cast<int32_t>(stored);
    }
}

// Whether rows of `bits` decode straight into samples of type Sample: bytes into 8-bit
// samples, and 16-bit numbers of a little-endian file into 16-bit samples on a little-endian
// host.
template <class Sample>
bool decodes_in_place(const TiffSource& source, int32_t bits) {
    if (sizeof(Sample) == 1) return bits == 8;
    return bits == 16 && !source.big_endian() && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

// Unpacks one decoded row into 8- or 16-bit samples and undoes the predictor.
inline void unpack_row(const uint8_t* bytes, int32_t bits, bool /*big_endian*/, bool predictor,
                       size_t width, uint8_t* row) {
    unpack_samples8(bytes, bits, width, row);
    if (predictor) undo_predictor8(row, width, bits);
}
inline void unpack_row(const uint8_t* bytes, int32_t bits, bool big_endian, bool predictor,
                       size_t width, uint16_t* row) {
    unpack_samples(bytes, bits, big_endian, width, row);
    if (predictor) undo_predictor(row, width, bits);
}

// Decodes the pixels of a grey image into the rows row_of(y) gives (each of at least `width`
// samples of 8 or 16 bits); `allocate` runs once the strip tables are known to fit the file.
// Rows whose stored form is their samples' memory form are decoded straight into place; the
// others go through one row of decoded bytes.
template <class RowOf, class Allocate>
void decode_grey_pixels(TiffSource& source, int32_t width, int32_t height, int32_t bits,
                        const StripLayout& layout, RowOf row_of, Allocate allocate) {
    using Sample = std::remove_pointer_t<decltype(row_of(0))>;
    const uint64_t bytes_per_row = row_bytes(uint64_t(width), bits);
    const StripTables tables = read_strip_tables(source, layout, height, bytes_per_row);
    const bool in_place = decodes_in_place<Sample>(source, bits);
    std::vector<uint8_t> decoded;
    try {
        allocate();
        if (!in_place) decoded.resize(bytes_per_row);
    } catch (const std::bad_alloc&) {
        source.fail("no allocatable memory for cell.");
    } catch (const std::length_error&) {
        source.fail("no allocatable memory for cell.");
    }
    const size_t w = size_t(width);
    if (in_place) {
        for_each_strip_row_into(
            source, layout, tables, height, bytes_per_row,
            [&](int32_t y) { return reinterpret_cast<uint8_t*>(row_of(y)); },
            [&](int32_t y) {
                if (!layout.predictor) return;
                if constexpr (sizeof(Sample) == 1) {
                    undo_predictor8(row_of(y), w, bits);
                } else {
                    undo_predictor(row_of(y), w, bits);
                }
            });
        return;
    }
    for_each_strip_row(source, layout, tables, height, decoded, [&](int32_t y) {
        unpack_row(decoded.data(), bits, source.big_endian(), layout.predictor, w, row_of(y));
    });
}

template <class Sample>
void read_grey(const std::string& path, int32_t max_bits, int32_t* width, int32_t* height,
               int32_t* bits, Raster<Sample>* rows, std::optional<std::string>* description) {
    TiffSource source(path);
    int32_t w = 0, h = 0, b = 1;
    read_grey_header(source, width || height || rows, bits || rows, max_bits, w, h, b);
    if (width) *width = w;
    if (height) *height = h;
    if (bits) *bits = b;
    if (description) *description = source.description();
    if (!rows) return;
    const StripLayout layout = read_strip_layout(source, h, true, true);
    decode_grey_pixels(
        source, w, h, b, layout, [rows](int32_t y) { return rows->row(y); },
        [rows, w, h] { *rows = Raster<Sample>(w, h); });
}

}  // namespace

void read_tiff(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
               ImageRows* rows, std::optional<std::string>* description) {
    read_grey(path, 16, width, height, bits, rows, description);
}

void read_tiff8(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
                ImageRows8* rows, std::optional<std::string>* description) {
    read_grey(path, 8, width, height, bits, rows, description);
}

void read_tiff_grey_rows(TiffSource& source, int32_t width, int32_t height, int32_t bits,
                         const StripLayout& layout, ImageRows& rows) {
    decode_grey_pixels(
        source, width, height, bits, layout, [&rows](int32_t y) { return rows.row(y); },
        [&rows, width, height] { rows = ImageRows(width, height); });
}

bool read_tiff_into(const std::string& path, int32_t* width, int32_t* height,
                    ImageRows& image) {
    int32_t w = 0, h = 0, b = 1;
    {
        TiffSource source(path);
        read_grey_header(source, true, true, 16, w, h, b);
        const StripLayout layout = read_strip_layout(source, h, true, true);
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
