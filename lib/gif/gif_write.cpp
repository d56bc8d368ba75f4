/*
 * Writes the GIF header and image blocks and runs the LZW encoder, with each routine written once
 * as a template whose Checked argument picks the output form. The public functions at the end only
 * choose that argument. A whole image and the single-index steps drive the same coder over one
 * static state per form, in the order start, puts, end. A whole-image call made between a step
 * start and its end would therefore disturb the sequence in progress if both use the same form.
 */
#include "gif/gif_write.h"

#include "gif/gif_encoder.h"

namespace gif_detail {

template <>
GifLzwState& lzw_state<false>() {
    // Built on the first call and kept for the whole run; the hash alone is 32768 four-byte
    // entries (128 KiB), which static storage keeps off the stack.
    static GifLzwState state;
    return state;
}

template <>
GifLzwState& lzw_state<true>() {
    static GifLzwState state;
    return state;
}

}  // namespace gif_detail

namespace {

using gif_detail::GifLzwCoder;
using gif_detail::GifOutput;

template <bool Checked>
void write_header(std::FILE* file, int32_t width, int32_t height, const GifColorTable* table) {
    gif_detail::check_gif_fields({width, height});
    GifOutput<Checked> out{file};
    out.bytes("GIF87a", 6);
    out.le16(width);
    out.le16(height);
    // 0xF7 is the table flag 0x80, colour resolution 7 + 1 = 8 bits and table code 7, for 2^(7 +
    // 1) = 256 entries; 0x77 is the same without the flag.
    out.byte(table ? 0xF7 : 0x77);
    out.byte(0);  // background colour index
    out.byte(0);  // pixel aspect ratio
    if (table) out.table(table->red.data(), table->green.data(), table->blue.data());
}

template <bool Checked>
void write_image(std::FILE* file, int32_t left, int32_t top, const GifColorTable* table,
                 const ImageRows8& rows) {
    const int32_t width = rows.width(), height = rows.height();
    gif_detail::check_gif_fields({left, top, width, height});
    GifOutput<Checked> out{file};
    gif_detail::write_descriptor(out, left, top, width, height, table != nullptr);
    if (table) out.table(table->red.data(), table->green.data(), table->blue.data());
    // Code size 8 makes 256 the clear code and 257 the end code, so new strings start at 258 and
    // codes at 9 bits, as in GifLzwState.
    out.byte(8);
    GifLzwState& state = gif_detail::lzw_state<Checked>();
    // The state still belongs to the previous image, so it is reset before a coder is built on it.
    GifLzwCoder<Checked>::start(state);
    GifLzwCoder<Checked> coder(state, file);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows.row(y);
        for (int32_t x = 0; x < width; ++x) coder.put(row[x]);
    }
    coder.end();
}

// Data bytes can stay in the state across calls, so every put and the end of one image need the
// same file.
template <bool Checked>
void put_one(uint8_t index, std::FILE* file) {
    GifLzwCoder<Checked> coder(gif_detail::lzw_state<Checked>(), file);
    coder.put(index);
    // This coder lasts for one index only; what the next call needs must be back in the shared
    // state before it goes.
    coder.save();
}

template <bool Checked>
void end_encoder(std::FILE* file) {
    GifLzwCoder<Checked>(gif_detail::lzw_state<Checked>(), file).end();
}

}  // namespace

void write_gif_header(std::FILE* file, int32_t width, int32_t height, const GifColorTable* table) {
    write_header<false>(file, width, height, table);
}

void write_gif_header_checked(std::FILE* file, int32_t width, int32_t height,
                              const GifColorTable* table) {
    write_header<true>(file, width, height, table);
}

void write_gif_image(std::FILE* file, int32_t left, int32_t top, const GifColorTable* table,
                     const ImageRows8& rows) {
    write_image<false>(file, left, top, table, rows);
}

void write_gif_image_checked(std::FILE* file, int32_t left, int32_t top,
                             const GifColorTable* table, const ImageRows8& rows) {
    write_image<true>(file, left, top, table, rows);
}

void write_gif_trailer(std::FILE* file) { std::fputc(0x3B, file); }

// Start receives no file, so it only prepares the state; output can begin with a later put or end.
void gif_lzw_start() { GifLzwCoder<false>::start(gif_detail::lzw_state<false>()); }
void gif_lzw_put(uint8_t index, std::FILE* file) { put_one<false>(index, file); }
void gif_lzw_end(std::FILE* file) { end_encoder<false>(file); }
void gif_lzw_checked_start() { GifLzwCoder<true>::start(gif_detail::lzw_state<true>()); }
void gif_lzw_checked_put(uint8_t index, std::FILE* file) { put_one<true>(index, file); }
void gif_lzw_end_checked(std::FILE* file) { end_encoder<true>(file); }
