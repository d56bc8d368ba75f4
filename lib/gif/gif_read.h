// The strict GIF reader: the screen descriptor and colour tables, the block loop, and the LZW
// decoder that hands an image's colour indices to its caller row by row (de-interlaced).
//
// Every structural fault ends the program through fatal_error with the reader's message
// ("byte read error.", "bad magic number.", "bad code size.", "missing data block.",
// "data block read error.", "unexpected end of code.", "bad code after clear code.",
// "missing clear code.", "bad code."); three irregular image ends are warnings written with
// warning_text ("data remains (warning).", "too many codes (warning).",
// "missing end of code (warning).") after which the image counts as decoded. No extension
// block is interpreted.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gif/gif_write.h"

// A byte stream over an open file (not owned) or a block of memory (not owned), read with
// single-byte reads for headers and sizes and one block read per data sub-block. Several
// streams may read one file in turn, each with its own message for an end of file.
class GifStream {
public:
    explicit GifStream(std::FILE* file, std::string end_message = "byte read error.")
        : file_(file), end_message_(std::move(end_message)) {}
    GifStream(const uint8_t* data, size_t size, std::string end_message = "byte read error.")
        : data_(data), left_(size), end_message_(std::move(end_message)) {}

    // One byte; an end of file ends the program with the stream's end message.
    uint8_t byte();
    // A 16-bit little-endian value.
    uint16_t le16();
    // Up to `count` bytes; returns how many were read.
    size_t read(uint8_t* data, size_t count);

private:
    std::FILE* file_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t left_ = 0;
    std::string end_message_;
};

// The logical screen descriptor. cr, the colour resolution in bits, holds for every table of
// the file.
struct GifScreen {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t flags = 0;
    bool has_global_table() const { return (flags & 0x80) != 0; }
    int color_resolution() const { return ((flags >> 4) & 7) + 1; }
    int table_code() const { return flags & 7; }
};

// A colour table of 256 entries as a program holds it, values 0..65535 or 0..255, and the
// number of entries the file stored (256 for the default grey ramp).
struct GifPalette {
    std::array<uint16_t, 256> red{};
    std::array<uint16_t, 256> green{};
    std::array<uint16_t, 256> blue{};
    int entries = 256;
};

// The 9 bytes after an image separator.
struct GifImageDesc {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t flags = 0;
    bool has_local_table() const { return (flags & 0x80) != 0; }
    bool interlaced() const { return (flags & 0x40) != 0; }
    int table_code() const { return flags & 7; }
};

// True for the six signature bytes G I F 8, 7 or 9, a.
bool gif_signature_ok(const uint8_t* signature);

// The signature ("bad magic number." unless G I F 8, 7 or 9, a) and the screen size.
GifScreen gif_read_screen_size(GifStream& stream);
// The packed flags of the screen, then the background and aspect bytes, which are skipped.
void gif_read_screen_flags(GifStream& stream, GifScreen& screen);

// The whole screen descriptor, and the global table scaled to `maximum` (65535 or 255), or
// the default grey ramp when the file has none.
GifScreen gif_read_screen(GifStream& stream, int maximum, GifPalette& global);

// Reads 2^(code + 1) entries of three bytes; each byte b becomes
// trunc(b * maximum / (2^cr - 1) + 0.5). A table holding a byte above 2^cr - 1 does not follow
// its declared resolution (common encoders write cr = 1 with 8-bit colours): it is read as
// 8-bit values. Entries past the table are 0.
GifPalette gif_read_color_table(GifStream& stream, int code, int cr, int maximum);

// The grey ramp for images of a file without a global table: entry i is i * maximum / 255.
GifPalette gif_default_palette(int maximum);

// The 8-bit table of 2^bits entries for a GIF writer, and the highest index (searched from
// 255 down) whose entry equals the fill colour, or -1.
int read_gif_colormap(GifStream& stream, int cr, int bits, GifColorTable& table,
                      uint8_t fill_red, uint8_t fill_green, uint8_t fill_blue);

// The table bits of a palette TIFF for a table of `entries` entries: 1, 2, 4 or 8.
int gif_table_bits(int entries);

// Reads blocks until an image separator (true) or the trailer (false): extensions (a label
// and sub-blocks) and any other byte (taken as the start of a run of sub-blocks) are skipped.
bool gif_next_image(GifStream& stream);

// Skips sub-blocks up to and including the zero-size one.
void skip_sub_blocks(GifStream& stream);

GifImageDesc gif_read_image_desc(GifStream& stream);

// The LZW code size byte: "bad code size." outside 2..8.
int gif_read_code_size(GifStream& stream);

// The image row that row k of the decode order fills: the four interlace passes (every 8th
// row from 0, every 8th from 4, every 4th from 2, every 2nd from 1), each only below height.
int32_t gif_interlaced_row(int32_t k, int32_t height);

// Receives one decoded row: its image row number and `width` colour indices.
using GifRowSink = std::function<void(int32_t row, const uint8_t* indices)>;

// Decodes width x height indices of LZW code size `code_size` and hands every row to `sink`
// in decode order (interlaced images with their image row numbers), then runs the end-of-image
// checks and leaves the stream after the image's zero-size sub-block.
void gif_decode_image(GifStream& stream, int code_size, int32_t width, int32_t height,
                      bool interlaced, const GifRowSink& sink);

// Copies an image's data sub-blocks as stored, up to and including the zero-size one, onto
// `data`, for decoding later from memory; returns false when the file ends first (`data` then
// holds what there was, so that decoding it meets the same end).
bool gif_copy_sub_blocks(std::FILE* file, std::vector<uint8_t>& data);
