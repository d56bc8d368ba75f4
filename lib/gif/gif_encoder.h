// The parts the GIF image writers and the colour frame writers share: byte output in the
// checked or unchecked form, the image descriptor, and the LZW coder that runs on a local copy
// of a family's GifLzwState so that the per-pixel loop keeps its state in registers.
#pragma once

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
template <bool Checked>
class GifLzwCoder {
public:
    GifLzwCoder(GifLzwState& state, std::FILE* file)
        : state_(state), out_{file}, hash_(state.hash.data()), block_(state.block.data()),
          length_(state.block[0]), bits_(state.bits), pending_(state.pending),
          code_size_(state.code_size), next_(state.next_code), limit_(state.limit),
          prefix_(state.prefix) {}

    // The state as it stands after a start: the buffer holds the byte 0x00 and one bit of
    // value 1 is pending (together the clear code 256 in 9 bits); an empty string table.
    static void start(GifLzwState& state) {
        state.block[0] = 1;
        state.block[1] = 0x00;
        state.bits = 1;
        state.pending = 1;
        state.code_size = 9;
        state.limit = 512;
        state.next_code = 258;
        state.prefix = GifLzwState::kNoString;
        state.hash.fill(0);
    }

    // One step of the encoder for the pixel index c.
    void put(uint32_t c) {
        if (prefix_ == GifLzwState::kNoString) {
            prefix_ = c;
            return;
        }
        const uint32_t string = prefix_ << 8 | c;
        uint32_t h = (c << 5) ^ prefix_;
        const uint32_t step = h ? h : GifLzwState::kHashSize - 1;
        for (uint32_t entry; (entry = hash_[h]) != 0;) {
            if (entry >> 12 == string) {
                prefix_ = entry & 0xFFF;
                return;
            }
            h += step;
            if (h >= GifLzwState::kHashSize) h -= GifLzwState::kHashSize;
        }
        emit(prefix_);
        if (next_ == 4096) {
            // Table full: a clear code, and the table starts again without this pair.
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
    }

    // The end sequence: the last string's code (the end code one bit wider when that string's
    // pairing would have taken the code equal to the limit), the end code 257, the pending
    // bits as one last byte, the last sub-block when it holds data, and the terminator 0.
    void end() {
        if (prefix_ != GifLzwState::kNoString) {
            emit(prefix_);
            if (next_ == limit_) ++code_size_;
        }
        emit(257);
        if (pending_ > 0) {
            push(static_cast<uint8_t>(bits_));
            bits_ = 0;
            pending_ = 0;
        }
        if (length_ > 0) {
            block_[0] = static_cast<uint8_t>(length_);
            out_.bytes(block_, length_ + 1);
        }
        out_.byte(0);
        prefix_ = GifLzwState::kNoString;
        length_ = 0;
        save();
    }

    // Stores the running state back into the family's record.
    void save() {
        state_.block[0] = static_cast<uint8_t>(length_);
        state_.bits = bits_;
        state_.pending = pending_;
        state_.code_size = code_size_;
        state_.next_code = next_;
        state_.limit = limit_;
        state_.prefix = prefix_;
    }

private:
    void emit(uint32_t code) {
        bits_ |= code << pending_;
        pending_ += code_size_;
        while (pending_ >= 8) {
            push(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            pending_ -= 8;
        }
    }

    void push(uint8_t byte) {
        block_[++length_] = byte;
        if (length_ == 255) {
            block_[0] = 255;
            out_.bytes(block_, 256);
            length_ = 0;
        }
    }

    GifLzwState& state_;
    GifOutput<Checked> out_;
    uint32_t* hash_;
    uint8_t* block_;
    uint32_t length_;
    uint32_t bits_;
    int pending_;
    int code_size_;
    uint32_t next_;
    uint32_t limit_;
    uint32_t prefix_;
};

}  // namespace gif_detail
