// The parts the GIF image writers and the colour frame writers share: byte output in the
// checked or unchecked form, the image descriptor, and the LZW coder that runs on a local copy
// of a family's GifLzwState so that the per-pixel loop keeps its state in registers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "error/error.h"
#include "gif/gif_write.h"

namespace gif_detail {

// The state of the unchecked (false) or the checked (true) family.
template <bool Checked>
GifLzwState& lzw_state();

// Writes bytes to the caller's stream; the checked form ends the program on a failed write.
template <bool Checked>
struct GifOutput {
    std::FILE* file;

    void byte(uint8_t value) const {
        int written = std::fputc(value, file);
        if (Checked && written != value) fatal_error("byte write error.");
    }
    void bytes(const void* data, size_t count) const {
        size_t written = std::fwrite(data, 1, count, file);
        if (Checked && written != count) fatal_error("bytes write error.");
    }
    void le16(int32_t value) const {
        byte(static_cast<uint8_t>(value));
        byte(static_cast<uint8_t>(value >> 8));
    }
    void table(const uint8_t* red, const uint8_t* green, const uint8_t* blue) const {
        for (int i = 0; i < 256; ++i) {
            byte(red[i]);
            byte(green[i]);
            byte(blue[i]);
        }
    }
};

// Sizes and positions must fit a 16-bit field; anything else would be stored truncated, so it
// is refused with the message a checked byte write gives for it.
inline void check_gif_fields(std::initializer_list<int32_t> values) {
    for (int32_t value : values)
        if (value < 0 || value > kGifMaxField) fatal_error("byte write error.");
}

// 0x2C, left, top, width, height, then 0x87 (a local table of 256 entries follows) or 0x07.
template <bool Checked>
void write_descriptor(const GifOutput<Checked>& out, int32_t left, int32_t top, int32_t width,
                      int32_t height, bool with_table) {
    out.byte(0x2C);
    out.le16(left);
    out.le16(top);
    out.le16(width);
    out.le16(height);
    out.byte(with_table ? 0x87 : 0x07);
}

// The LZW coder over a family's state: construct it (after start or where the last one
// stopped), put indices, then either end() or save() to hand the state back.
//
// Codes are packed least significant bit first into a buffer of data bytes, which goes out as
// sub-blocks of 255 bytes (length byte and data, one block write each) whenever the buffer
// fills; the last, shorter sub-block follows at the end.
template <bool Checked>
class GifLzwCoder {
public:
    GifLzwCoder(GifLzwState& state, std::FILE* file)
        : state_(state), out_{file}, hash_(state.hash.data()), data_(state.data.data()),
          length_(state.length), bits_(state.bits), pending_(state.pending),
          code_size_(state.code_size), next_(state.next_code), limit_(state.limit),
          prefix_(state.prefix) {}

    // The state as it stands after a start: the buffer holds the byte 0x00 and one bit of
    // value 1 is pending (together the clear code 256 in 9 bits); an empty string table.
    static void start(GifLzwState& state) {
        state.data[0] = 0x00;
        state.length = 1;
        state.bits = 1;
        state.pending = 1;
        state.code_size = 9;
        state.limit = 512;
        state.next_code = 258;
        state.prefix = GifLzwState::kNoString;
        state.hash.fill(0);
    }

    // One step of the encoder for the pixel index c: extend the current string when the table
    // knows (string, c); else write the string's code, add (string, c) to the table (or, when
    // it is full, write a clear code and start it again) and begin a new string with c.
    void put(uint32_t c) {
        if (prefix_ == GifLzwState::kNoString) {
            prefix_ = c;
            return;
        }
        const uint32_t string = prefix_ << 8 | c;
        uint32_t h = (string * 0x9E3779B1u) >> (32 - GifLzwState::kHashBits);
        uint32_t entry = hash_[h];
        while (entry != 0 && entry >> 12 != string) {
            h = (h + 1) & (GifLzwState::kHashSize - 1);
            entry = hash_[h];
        }
        if (entry != 0) {
            prefix_ = entry & 0xFFF;
            return;
        }
        emit(prefix_);
        if (next_ == 4096) {
            emit(256);
            std::memset(hash_, 0, sizeof(uint32_t) * GifLzwState::kHashSize);
            code_size_ = 9;
            limit_ = 512;
            next_ = 258;
        } else {
            hash_[h] = string << 12 | next_;
            if (next_ == limit_) {
                ++code_size_;
                limit_ <<= 1;
            }
            ++next_;
        }
        prefix_ = c;
        if (length_ >= GifLzwState::kBufferSize) flush(false);
    }

    // The end sequence: the last string's code (the end code one bit wider when that string's
    // pairing would have taken the code equal to the limit), the end code 257, the pending
    // bits as one last byte, the sub-blocks still held, and the terminator 0.
    void end() {
        if (prefix_ != GifLzwState::kNoString) {
            emit(prefix_);
            if (next_ == limit_) ++code_size_;
        }
        emit(257);
        if (pending_ > 0) {
            data_[length_++] = static_cast<uint8_t>(bits_);
            bits_ = 0;
            pending_ = 0;
        }
        flush(true);
        out_.byte(0);
        prefix_ = GifLzwState::kNoString;
        save();
    }

    // Stores the running state back into the family's record.
    void save() {
        state_.length = length_;
        state_.bits = bits_;
        state_.pending = pending_;
        state_.code_size = code_size_;
        state_.next_code = next_;
        state_.limit = limit_;
        state_.prefix = prefix_;
    }

private:
    // Adds a code of the current size above the pending bits and moves the whole bytes into
    // the buffer (at most 20 bits are pending, so three byte stores always suffice).
    void emit(uint32_t code) {
        bits_ |= code << pending_;
        pending_ += code_size_;
        uint8_t* at = data_ + length_;
        at[0] = static_cast<uint8_t>(bits_);
        at[1] = static_cast<uint8_t>(bits_ >> 8);
        at[2] = static_cast<uint8_t>(bits_ >> 16);
        const int whole = pending_ >> 3;
        length_ += whole;
        bits_ >>= 8 * whole;
        pending_ &= 7;
    }

    // Writes the buffer as full sub-blocks, and with `all` the rest as a last shorter one;
    // the bytes left over move to the front.
    void flush(bool all) {
        uint8_t block[256];
        uint32_t at = 0;
        while (length_ - at >= 255 || (all && length_ > at)) {
            const uint32_t n = std::min<uint32_t>(255, length_ - at);
            block[0] = static_cast<uint8_t>(n);
            std::memcpy(block + 1, data_ + at, n);
            out_.bytes(block, n + 1);
            at += n;
        }
        std::memmove(data_, data_ + at, length_ - at);
        length_ -= at;
    }

    GifLzwState& state_;
    GifOutput<Checked> out_;
    uint32_t* hash_;
    uint8_t* data_;
    uint32_t length_;
    uint32_t bits_;
    int pending_;
    int code_size_;
    uint32_t next_;
    uint32_t limit_;
    uint32_t prefix_;
};

}  // namespace gif_detail
