// The file and strip level under the TIFF readers: the header and the first image file
// directory (IFD), tag lookup, the strip tables, and the three strip byte sources
// (uncompressed, LZW, PackBits) with their end-of-strip checks, fill order, sample unpacking
// and the horizontal-differencing predictor. Every failure ends the program with
// "<file name> : <message>"; warnings print "<file name> : <message> (warning)." and go on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_handle.h"

enum class TiffType : uint16_t { ascii = 2, short_ = 3, long_ = 4 };

enum class TiffCompression { none, lzw, packbits };

// One 12-byte IFD entry; `value` holds the 4-byte value field as stored.
struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {0, 0, 0, 0};
};

class TiffSource {
public:
    // Opens the file and reads the header: "file not found.", "unexpected end of file.",
    // "bad magic number.", "no image file directory.".
    explicit TiffSource(const std::string& path);
    TiffSource(const TiffSource&) = delete;
    TiffSource& operator=(const TiffSource&) = delete;

    const std::string& name() const { return name_; }
    bool big_endian() const { return big_endian_; }
    [[noreturn]] void fail(const std::string& message) const;
    void warn(const std::string& message) const;

    // The first entry of the first IFD with this tag, or null. Entries are read lazily, in
    // file order, as a lookup needs them.
    const TiffEntry* find(uint16_t tag);

    // The value field read as a SHORT (first two bytes) or a LONG, in the file's byte order.
    uint32_t short_value(const TiffEntry& entry) const;
    uint32_t long_value(const TiffEntry& entry) const;

    // A SHORT tag of count 1; nothing when absent or of another type or count.
    std::optional<uint32_t> short_tag(uint16_t tag);
    // A SHORT or LONG tag of count 1; nothing when absent or of another type or count.
    std::optional<uint32_t> size_tag(uint16_t tag);
    // The ImageDescription (ASCII) up to its first NUL byte; nothing when absent or not ASCII.
    // "no allocatable memory for image description.", "missing image description.".
    std::optional<std::string> description();

    // Checks ImageWidth and ImageLength: "missing image size.", "too large image size.".
    void read_size(int32_t& width, int32_t& height);

    // The StripOffsets (273) or StripByteCounts (279) table of n entries; `what` is "offset"
    // or "bytes count" in the messages.
    std::vector<uint32_t> read_strip_table(uint16_t tag, uint64_t n, const char* what);

    // Reads n 16-bit numbers in the file's byte order from `offset` on into `out`:
    // "unexpected end of file." when the file ends first (checked before reading).
    void read_u16_array(uint64_t offset, uint64_t n, uint16_t* out);

    // Selects the bit-reversing fill table (FillOrder 2) or the identity.
    void set_reversed_fill(bool reversed) { reversed_fill_ = reversed; }

    // Fails, before anything is allocated for the image, when a strip of `count` bytes at
    // `offset` cannot deliver `need` decoded bytes (the file or the byte count is too short
    // for the compression's largest expansion), with the message its decoding would give.
    void check_strip_capacity(TiffCompression compression, uint32_t offset, uint32_t count,
                              uint64_t need);

private:
    uint8_t read_byte_checked();
    uint16_t read_u16();
    uint32_t read_u32();
    void seek(uint64_t offset);
    void read_entry_rest(uint64_t position, TiffEntry& entry);

    std::string name_;
    FileHandle file_;  // closed on every way out, a failing constructor included
    bool big_endian_ = false;
    bool reversed_fill_ = false;
    std::optional<uint64_t> file_size_;  // regular files only
    uint32_t ifd_offset_ = 0;
    std::optional<uint16_t> entry_count_;
    // Entries scanned so far: tag and file position; the rest is read when a tag matches.
    std::vector<std::pair<uint16_t, uint64_t>> scanned_;
    std::vector<std::pair<uint16_t, TiffEntry>> found_;

    friend class StripInput;
};

// The decoded bytes of one strip, delivered in order: start the strip, read its rows, then
// finish it with the end check of its byte source (warnings only, never a stop).
class StripReader {
public:
    StripReader(TiffSource& source, TiffCompression compression, uint32_t offset,
                uint32_t count);
    ~StripReader();
    StripReader(const StripReader&) = delete;
    StripReader& operator=(const StripReader&) = delete;

    void read(uint8_t* out, size_t count);
    void finish();

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};

// The strip layout of the first image, checked in the order the readers check it:
// Compression ("unknown image compression method."); when `grey_photometric` is set,
// PhotometricInterpretation (required, 0, 1, 3 or 4: "bad photometric interpretation.");
// FillOrder ("unknown fill order.", sets the fill table); when `samples` is set,
// SamplesPerPixel (a SHORT other than 1: "bad samples per pixel."); RowsPerStrip (0: "bad
// rows per strip."; above the height counts as the height); PlanarConfiguration ("bad planar
// configuration."); Predictor ("unknown differencing predictor.").
struct StripLayout {
    TiffCompression compression = TiffCompression::none;
    uint32_t rows_per_strip = 1;
    bool predictor = false;
};
StripLayout read_strip_layout(TiffSource& source, int32_t height, bool grey_photometric,
                              bool samples);

// The StripOffsets and StripByteCounts tables of an image of `height` rows, each strip checked
// to hold its rows of `bytes_per_row` decoded bytes (check_strip_capacity) so that nothing is
// allocated for data the file cannot hold.
struct StripTables {
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> counts;
};
StripTables read_strip_tables(TiffSource& source, const StripLayout& layout, int32_t height,
                              uint64_t bytes_per_row);

// Decodes the rows in order, row y into the `bytes_per_row` bytes at target(y), and calls
// row(y) after each; a strip's end check runs after its last row is decoded.
template <class TargetFn, class RowFn>
void for_each_strip_row_into(TiffSource& source, const StripLayout& layout,
                             const StripTables& tables, int32_t height, size_t bytes_per_row,
                             TargetFn target, RowFn row);

// for_each_strip_row_into with every row decoded into `decoded` (its size is the bytes per
// row).
template <class RowFn>
void for_each_strip_row(TiffSource& source, const StripLayout& layout,
                        const StripTables& tables, int32_t height,
                        std::vector<uint8_t>& decoded, RowFn row);

// Unpacks `count` samples of `bits` (1 to 16) from one row of decoded bytes: 8 bits one byte
// each, 16 bits one number in the file's byte order, other depths most significant bit first.
void unpack_samples(const uint8_t* bytes, int bits, bool big_endian, size_t count,
                    uint16_t* samples);

// Undoes horizontal differencing on one row: sample[x] += sample[x - stride] modulo 2^bits.
void undo_predictor(uint16_t* samples, size_t count, int bits, size_t stride = 1);

// Unpacks `count` samples of `bits` (1 to 8) into bytes: 8 bits copied, other depths most
// significant bit first.
void unpack_samples8(const uint8_t* bytes, int bits, size_t count, uint8_t* samples);

// Undoes horizontal differencing on 8-bit values modulo 2^bits (bits 1 to 8).
void undo_predictor8(uint8_t* samples, size_t count, int bits, size_t stride = 1);

// Unpacks `count` samples of `bits` (1 to 32) into 32-bit values: 8 bits one byte each, 16 and
// 32 bits one number in the file's byte order, other depths most significant bit first.
void unpack_samples32(const uint8_t* bytes, int bits, bool big_endian, size_t count,
                      uint32_t* samples);

// Undoes horizontal differencing on 32-bit values modulo 2^bits (bits 1 to 32).
void undo_predictor32(uint32_t* samples, size_t count, int bits, size_t stride = 1);

// The most decoded bytes that `stored` bytes of strip data can give under any compression the
// readers take (LZW at its longest strings), so that a header's size claim can be weighed
// against its file before anything is allocated for it.
inline uint64_t largest_decoded_size(uint64_t stored) { return stored * 8 / 9 * 3839 + 3839; }

// Bytes per row of `count` samples of `bits` bits; every row starts on a byte boundary.
inline uint64_t row_bytes(uint64_t count, int bits) { return (count * bits + 7) / 8; }

template <class TargetFn, class RowFn>
void for_each_strip_row_into(TiffSource& source, const StripLayout& layout,
                             const StripTables& tables, int32_t height, size_t bytes_per_row,
                             TargetFn target, RowFn row) {
    const uint64_t rps = layout.rows_per_strip;
    for (uint64_t s = 0; s < tables.offsets.size(); ++s) {
        const uint64_t first_row = s * rps;
        const uint64_t strip_rows = std::min<uint64_t>(rps, uint64_t(height) - first_row);
        StripReader strip(source, layout.compression, tables.offsets[s], tables.counts[s]);
        for (uint64_t r = 0; r < strip_rows; ++r) {
            const int32_t y = static_cast<int32_t>(first_row + r);
            strip.read(target(y), bytes_per_row);
            if (r + 1 == strip_rows) strip.finish();
            row(y);
        }
    }
}

template <class RowFn>
void for_each_strip_row(TiffSource& source, const StripLayout& layout,
                        const StripTables& tables, int32_t height,
                        std::vector<uint8_t>& decoded, RowFn row) {
    for_each_strip_row_into(
        source, layout, tables, height, decoded.size(), [&decoded](int32_t) { return decoded.data(); },
        row);
}
