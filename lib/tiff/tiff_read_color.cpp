/*
 * Reads colour TIFFs in two ways: as stored values with a separate colour map, or as up to three
 * 16-bit planes. Both readers open a TiffSource, check the tags and fill the header outputs, and
 * return early when neither map nor pixels are wanted. The map reader takes its channels from the
 * file or from a computed ramp, then leaves the pixels to the grey decoder. The plane reader
 * decodes each row itself: unpack to 32-bit samples, undo the predictor, then look up or convert
 * into the planes asked for.
 */
#include "tiff/tiff_read_color.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "tiff/tiff_read_parts.h"
#include "tiff/tiff_source.h"

namespace {

// The ColorMap tag of a palette image: a SHORT of 3 * 2^bits entries; returns its offset.
uint32_t find_colormap(TiffSource& source, int32_t bits) {
    const TiffEntry* entry = source.find(320);
    if (!entry || entry->type != uint16_t(TiffType::short_)) source.fail("colormap not found.");
    if (entry->count != 3 * (uint64_t{1} << bits)) source.fail("bad number of colormap.");
    // Even at 1 bit the map has 6 entries, or 12 bytes, which cannot fit the 4-byte value field,
    // so the field holds an offset.
    return source.long_value(*entry);
}

// Reads the asked-for channels of the map at `offset` (red, green, blue tables of n entries).
void read_colormap_channels(TiffSource& source, uint32_t offset, uint64_t n,
                            std::vector<uint16_t>* const channels[3]) {
    for (int c = 0; c < 3; ++c) {
        if (!channels[c]) continue;
        try {
            channels[c]->assign(n, 0);
        } catch (const std::bad_alloc&) {
            source.fail("no allocatable memory for colormap.");
        }
        // The tables lie one after another, so skipped channels still count towards the position:
        // with n = 256, red starts at offset, green at offset + 512 and blue at offset + 1024.
        source.read_u16_array(offset + 2 * n * uint64_t(c), n, channels[c]->data());
    }
}

// Divides by n - 1, so n must be at least 2. Any photometric other than 0 gives the rising ramp.
// For n = 4 the step is 21845, giving 0, 21845, 43690, 65535, or the same values reversed for 0.
// Allocation failures are left for the caller to catch.
void ramp(std::vector<uint16_t>& table, uint64_t n, uint32_t photometric) {
    table.resize(n);
    const double step = 65535.0 / double(n - 1);
    for (uint64_t i = 0; i < n; ++i) {
        const double value =
            photometric == 0 ? std::floor(65535.5 - double(i) * step) : std::floor(double(i) * step + 0.5);
        table[i] = static_cast<uint16_t>(value);
    }
}

}  // namespace

// Fields whose group was not asked for keep their zero defaults, so callers must request depth
// before using file_bits or photometric.
RgbHeader read_rgb_header(TiffSource& source, bool size, bool depth) {
    RgbHeader header;
    if (size) source.read_size(header.width, header.height);
    if (!depth) return header;
    // A missing or malformed tag becomes 65535, which the next check refuses: this tag has no
    // usable default.
    header.photometric = source.short_tag(262).value_or(65535);
    if (header.photometric > 3) source.fail("bad photometric interpretation.");
    // The default of 1 suits grey and palette files, but an RGB file must state its 3 samples or
    // it is refused below.
    const uint32_t samples = source.short_tag(277).value_or(1);
    uint32_t bits = 1;
    if (header.photometric == 2) {
        if (samples != 3) source.fail("bad samples per pixel.");
        // An absent or non-SHORT entry leaves the depth at 1 bit.
        const TiffEntry* entry = source.find(258);
        if (entry && entry->type == uint16_t(TiffType::short_)) {
            if (entry->count == 1) {
                bits = source.short_value(*entry);
            } else if (entry->count == 3) {
                uint16_t values[3];
                // Three SHORTs take 6 bytes, more than the value field holds, so the field is read
                // as an offset here, unlike the single SHORT above.
                source.read_u16_array(source.long_value(*entry), 3, values);
                if (values[0] != values[1] || values[0] != values[2])
                    source.fail("bad bits per sample.");
                bits = values[0];
            } else {
                source.fail("bad bits per sample.");
            }
        }
    } else {
        if (samples != 1) source.fail("bad samples per pixel.");
        bits = source.short_tag(258).value_or(1);
    }
    if (bits < 1 || bits > 32) source.fail("bad bits per sample.");
    // A palette of more than 16 bits would need a colour map of 3 * 2^bits entries.
    if (header.photometric == 3 && bits > 16) source.fail("bad bits per sample.");
    header.file_bits = static_cast<int32_t>(bits);
    header.bits = header.photometric == 3 ? 16 : std::min<int32_t>(header.file_bits, 16);
    return header;
}

// There is no open file here, so failures are reported without a path. The caller chooses n
// freely, hence the length_error case as well as bad_alloc.
std::vector<uint16_t> make_colormap(uint64_t n, uint32_t photometric) {
    std::vector<uint16_t> table;
    try {
        ramp(table, n, photometric);
    } catch (const std::bad_alloc&) {
        fatal_error("no allocatable memory for colormap.");
    } catch (const std::length_error&) {
        fatal_error("no allocatable memory for colormap.");
    }
    return table;
}

void read_tiff_cmap(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
                    std::vector<uint16_t>* red, std::vector<uint16_t>* green,
                    std::vector<uint16_t>* blue, ImageRows* rows,
                    std::optional<std::string>* description) {
    TiffSource source(path);
    const bool any_map = red || green || blue;
    int32_t w = 0, h = 0, b = 1;
    if (width || height || rows) {
        source.read_size(w, h);
        if (width) *width = w;
        if (height) *height = h;
    }
    if (bits || any_map || rows) {
        uint32_t stored = source.short_tag(258).value_or(1);
        // This bound also limits the shift below, so a channel never has more than 65536 entries.
        if (stored < 1 || stored > 16) source.fail("bad bits per sample.");
        b = static_cast<int32_t>(stored);
        if (bits) *bits = b;
    }
    if (description) *description = source.description();
    // Header-only calls end before the photometric check, so they succeed even on files whose
    // interpretation would be refused.
    if (!any_map && !rows) return;
    const auto photometric = source.short_tag(262);
    if (!photometric || !(*photometric <= 1 || *photometric == 3))
        source.fail("bad photometric interpretation.");
    if (any_map) {
        const uint64_t n = uint64_t{1} << b;
        std::vector<uint16_t>* const channels[3] = {red, green, blue};
        if (*photometric == 3) {
            read_colormap_channels(source, find_colormap(source, b), n, channels);
        } else {
            for (std::vector<uint16_t>* channel : channels) {
                if (!channel) continue;
                try {
                    ramp(*channel, n, *photometric);
                } catch (const std::bad_alloc&) {
                    source.fail("no allocatable memory for colormap.");
                }
            }
        }
    }
    if (!rows) return;
    // The photometric check is switched off because the stricter one above has already run. The
    // height is valid because asking for rows made read_size run; it is the default for rows per
    // strip.
    const StripLayout layout = read_strip_layout(source, h, false, true);
    read_tiff_grey_rows(source, w, h, b, layout, *rows);
}

void read_tiff_cmap(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
                    ColorMap* map, ImageRows* rows, std::optional<std::string>* description) {
    if (map) {
        read_tiff_cmap(path, width, height, bits, &map->red, &map->green, &map->blue, rows,
                       description);
    } else {
        read_tiff_cmap(path, width, height, bits, nullptr, nullptr, nullptr, rows, description);
    }
}

void read_tiff_rgb(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
                   ImageRows* red, ImageRows* green, ImageRows* blue,
                   std::optional<std::string>* description) {
    TiffSource source(path);
    const bool any_plane = red || green || blue;
    // Asking for any plane forces both groups of checks, since decoding needs the size and the
    // depth.
    const RgbHeader header = read_rgb_header(source, width || height || any_plane,
                                             bits || any_plane);
    if (width) *width = header.width;
    if (height) *height = header.height;
    if (bits) *bits = header.bits;
    if (description) *description = source.description();
    if (!any_plane) return;

    const int32_t w = header.width, h = header.height, file_bits = header.file_bits;
    const uint32_t photometric = header.photometric;
    // Samples per row, not per pixel: an RGB row of 100 pixels has 300 interleaved samples.
    const uint64_t samples = photometric == 2 ? 3 * uint64_t(w) : uint64_t(w);
    const StripLayout layout = read_strip_layout(source, h, false, false);
    // The strip tables are checked before the planes are allocated, so a file of known size too
    // short for its claimed dimensions fails before that memory is requested.
    const StripTables tables = read_strip_tables(source, layout, h, row_bytes(samples, file_bits));

    ImageRows* const planes[3] = {red, green, blue};
    std::vector<uint8_t> decoded;
    std::vector<uint32_t> line;
    try {
        for (ImageRows* plane : planes)
            if (plane) *plane = ImageRows(w, h);
    } catch (const std::bad_alloc&) {
        source.fail("no allocatable memory for cell.");
    } catch (const std::length_error&) {
        source.fail("no allocatable memory for cell.");
    }
    try {
        line.resize(samples);
        decoded.resize(row_bytes(samples, file_bits));
    } catch (const std::bad_alloc&) {
        source.fail("no allocatable memory for line.");
    } catch (const std::length_error&) {
        source.fail("no allocatable memory for line.");
    }
    ColorMap map;
    if (photometric == 3) {
        // Tables for planes not asked for stay empty; the row loop never indexes them because
        // their output pointer is null.
        std::vector<uint16_t>* const channels[3] = {red ? &map.red : nullptr,
                                                    green ? &map.green : nullptr,
                                                    blue ? &map.blue : nullptr};
        read_colormap_channels(source, find_colormap(source, file_bits),
                               uint64_t{1} << file_bits, channels);
    }

    // Sample value to 16-bit output for grey and RGB images.
    const uint32_t maxval = file_bits == 32 ? 0xFFFFFFFFu : (uint32_t{1} << file_bits) - 1;
    // Used only above 16 bits. The 32-bit maximum is written out above because shifting a 32-bit
    // one by 32 is undefined.
    const double scale = 65535.0 / double(maxval);
    auto convert = [&](uint32_t v) -> uint16_t {
        // Up to 16 bits the values keep their own range: an 8-bit 200 stays 200, or becomes 55
        // when photometric is 0.
        if (file_bits <= 16) return static_cast<uint16_t>(photometric == 0 ? maxval - v : v);
        // For 24 bits, v = 8388608 scales to about 32767.502, giving 32768, or 32767 when
        // inverted.
        const double value = photometric == 0 ? 65535.5 - double(v) * scale : double(v) * scale + 0.5;
        // The largest sample reaches about 65535.5; the clamp keeps the value within range before
        // the cast truncates it.
        return static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0));
    };
    // Differences run between equal channels of neighbouring pixels, so RGB looks back three
    // samples.
    const size_t stride = photometric == 2 ? 3 : 1;
    for_each_strip_row(source, layout, tables, h, decoded, [&](int32_t y) {
        unpack_samples32(decoded.data(), file_bits, source.big_endian(), line.size(), line.data());
        // Must come before any lookup or conversion, because the differences were taken on stored
        // values. The sums wrap at file_bits, so palette indices stay below 2^file_bits, the
        // length of each loaded table.
        if (layout.predictor) undo_predictor32(line.data(), line.size(), file_bits, stride);
        uint16_t* out[3] = {red ? red->row(y) : nullptr, green ? green->row(y) : nullptr,
                            blue ? blue->row(y) : nullptr};
        if (photometric == 3) {
            const std::vector<uint16_t>* tables3[3] = {&map.red, &map.green, &map.blue};
            for (int c = 0; c < 3; ++c)
                if (out[c])
                    for (int32_t x = 0; x < w; ++x) out[c][x] = (*tables3[c])[line[size_t(x)]];
        } else if (photometric == 2) {
            // Picks one channel out of the interleaved row: green of pixel 2 is line[7].
            for (int c = 0; c < 3; ++c)
                if (out[c])
                    for (int32_t x = 0; x < w; ++x) out[c][x] = convert(line[3 * size_t(x) + c]);
        } else {
            for (int32_t x = 0; x < w; ++x) {
                // Converted once per pixel, then copied to every plane asked for.
                const uint16_t value = convert(line[size_t(x)]);
                for (uint16_t* plane : out)
                    if (plane) plane[x] = value;
            }
        }
    });
}
