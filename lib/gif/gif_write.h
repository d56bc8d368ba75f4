// GIF87a output: the file header with an optional global colour table, image blocks with an
// optional local colour table, and the LZW encoder that produces the image data, both as a
// whole-image call and as a step that takes one pixel index at a time.
//
// Every writer exists twice. The checked form tests every write and ends the program with
// "byte write error." (a single byte) or "bytes write error." (the signature or a data
// sub-block); the unchecked form does not test its writes, so its caller checks the stream when
// it closes it (OutputFile::commit does). Both forms write the same bytes. A size or position
// outside 0..65535 cannot be stored in a GIF field: both forms refuse it with the byte write
// error before writing anything.
//
// A program writes the header once, then one image block per frame (these writers or the
// colour frame writers of gif/gif_frame.h), then the trailer byte 0x3B.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "tiff/image_rows.h"

// A 256-entry colour table: entry i is (red[i], green[i], blue[i]).
struct GifColorTable {
    std::array<uint8_t, 256> red{};
    std::array<uint8_t, 256> green{};
    std::array<uint8_t, 256> blue{};
};

// The largest size or position a GIF field holds.
constexpr int32_t kGifMaxField = 65535;

// "GIF87a", the logical screen size and, when `table` is given, the 256-entry global table
// (781 bytes); without it 13 bytes.
void write_gif_header(std::FILE* file, int32_t width, int32_t height, const GifColorTable* table);
void write_gif_header_checked(std::FILE* file, int32_t width, int32_t height,
                              const GifColorTable* table);

// One image block at (left, top) of the size of `rows`, whose bytes are colour indices: the
// descriptor, the local table when `table` is given, LZW code size 8, the data sub-blocks and
// the block terminator. An image of width or height 0 holds only the clear and end codes.
void write_gif_image(std::FILE* file, int32_t left, int32_t top, const GifColorTable* table,
                     const ImageRows8& rows);
void write_gif_image_checked(std::FILE* file, int32_t left, int32_t top,
                             const GifColorTable* table, const ImageRows8& rows);

// The trailer byte 0x3B, unchecked.
void write_gif_trailer(std::FILE* file);

// The process-wide state of one encoder family (the unchecked and the checked family each
// have one): the data bytes not yet written out in sub-blocks, the string table as a hash of
// (prefix code, byte) -> code, the bit accumulator, and the code state. The table is large
// and multiplicatively hashed so that a lookup rarely probes twice: the encoder's speed is
// that of one dependent table lookup per pixel. Which dictionary is used does not change a
// byte of the output.
struct GifLzwState {
    static constexpr int kHashBits = 15;
    static constexpr uint32_t kHashSize = 1u << kHashBits;
    static constexpr uint32_t kNoString = 4096;
    static constexpr uint32_t kBufferSize = 255 * 64;  // flushed as whole sub-blocks
    std::array<uint8_t, kBufferSize + 8> data{};
    uint32_t length = 0;  // data bytes held
    // 0 empty, else (prefix << 8 | byte) << 12 | code.
    std::array<uint32_t, kHashSize> hash{};
    uint32_t bits = 0;     // pending bits, least significant first
    int pending = 0;       // how many bits `bits` holds
    int code_size = 9;     // 9 to 12 (13 only for an end code after a full table)
    uint32_t next_code = 258;
    uint32_t limit = 512;  // 2^code_size
    uint32_t prefix = kNoString;
};

// The encoder steps, for callers that write the image descriptor, the table and the code
// size byte 8 themselves: start, then one put per pixel index in image order, then end (the
// last code, the end code, the last sub-block and the block terminator).
void gif_lzw_start();
void gif_lzw_put(uint8_t index, std::FILE* file);
void gif_lzw_end(std::FILE* file);
void gif_lzw_checked_start();
void gif_lzw_checked_put(uint8_t index, std::FILE* file);
void gif_lzw_end_checked(std::FILE* file);
