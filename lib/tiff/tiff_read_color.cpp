#include <algorithm>

#include "tiff/rgb_header.h"

RgbHeader read_rgb_header(TiffSource& source, bool size, bool depth) {
    RgbHeader header;
    if (size) source.read_size(header.width, header.height);
    if (!depth) return header;
    header.photometric = source.short_tag(262).value_or(65535);
    if (header.photometric > 3) source.fail("bad photometric interpretation.");
    const uint32_t samples = source.short_tag(277).value_or(1);
    uint32_t bits = 1;
    if (header.photometric == 2) {
        if (samples != 3) source.fail("bad samples per pixel.");
        const TiffEntry* entry = source.find(258);
        if (entry && entry->type == uint16_t(TiffType::short_)) {
            if (entry->count == 1) {
                bits = source.short_value(*entry);
            } else if (entry->count == 3) {
                uint16_t values[3];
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
