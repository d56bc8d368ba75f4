#include "gif/gif_read.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "error/error.h"

uint8_t GifStream::byte() {
    const int c = std::getc(file_);
    if (c == EOF) fatal_error(end_message_);
    return static_cast<uint8_t>(c);
}

uint16_t GifStream::le16() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | byte() << 8);
}

size_t GifStream::read(uint8_t* data, size_t count) { return std::fread(data, 1, count, file_); }

GifScreen gif_read_screen_size(GifStream& stream) {
    uint8_t signature[6];
    for (uint8_t& b : signature) b = stream.byte();
    if (signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F' || signature[3] != '8' ||
        (signature[4] != '7' && signature[4] != '9') || signature[5] != 'a')
        fatal_error("bad magic number.");
    GifScreen screen;
    screen.width = stream.le16();
    screen.height = stream.le16();
    return screen;
}

void gif_read_screen_flags(GifStream& stream, GifScreen& screen) {
    screen.flags = stream.byte();
    stream.byte();  // background colour index
    stream.byte();  // pixel aspect ratio
}

GifScreen gif_read_screen(GifStream& stream, int maximum, GifPalette& global) {
    GifScreen screen = gif_read_screen_size(stream);
    gif_read_screen_flags(stream, screen);
    global = screen.has_global_table()
                 ? gif_read_color_table(stream, screen.table_code(), screen.color_resolution(),
                                        maximum)
                 : gif_default_palette(maximum);
    return screen;
}

GifPalette gif_read_color_table(GifStream& stream, int code, int cr, int maximum) {
    const int entries = 1 << (code + 1);
    std::array<uint8_t, 768> bytes{};
    for (int i = 0; i < 3 * entries; ++i) bytes[i] = stream.byte();
    int top = (1 << cr) - 1;
    if (*std::max_element(bytes.begin(), bytes.begin() + 3 * entries) > top) top = 255;
    // trunc(b * maximum / top + 0.5) in exact integer arithmetic.
    auto scale = [&](uint8_t b) {
        return static_cast<uint16_t>((2 * uint32_t(b) * uint32_t(maximum) + uint32_t(top)) /
                                     (2 * uint32_t(top)));
    };
    GifPalette palette;
    palette.entries = entries;
    for (int i = 0; i < entries; ++i) {
        palette.red[i] = scale(bytes[3 * i]);
        palette.green[i] = scale(bytes[3 * i + 1]);
        palette.blue[i] = scale(bytes[3 * i + 2]);
    }
    return palette;
}

GifPalette gif_default_palette(int maximum) {
    GifPalette palette;
    for (int i = 0; i < 256; ++i)
        palette.red[i] = palette.green[i] = palette.blue[i] = uint16_t(i * maximum / 255);
    return palette;
}

int read_gif_colormap(GifStream& stream, int cr, int bits, GifColorTable& table,
                      uint8_t fill_red, uint8_t fill_green, uint8_t fill_blue) {
    const GifPalette palette = gif_read_color_table(stream, bits - 1, cr, 255);
    for (int i = 0; i < 256; ++i) {
        table.red[i] = static_cast<uint8_t>(palette.red[i]);
        table.green[i] = static_cast<uint8_t>(palette.green[i]);
        table.blue[i] = static_cast<uint8_t>(palette.blue[i]);
    }
    for (int i = 255; i >= 0; --i)
        if (table.red[i] == fill_red && table.green[i] == fill_green && table.blue[i] == fill_blue)
            return i;
    return -1;
}

int gif_table_bits(int entries) {
    if (entries <= 2) return 1;
    if (entries <= 4) return 2;
    if (entries <= 16) return 4;
    return 8;
}

void skip_sub_blocks(GifStream& stream) {
    for (uint8_t size = stream.byte(); size != 0; size = stream.byte())
        for (uint8_t i = 0; i < size; ++i) stream.byte();
}

bool gif_next_image(GifStream& stream) {
    for (;;) {
        switch (stream.byte()) {
        case ',':
            return true;
        case ';':
            return false;
        case '!':
            stream.byte();  // label
            skip_sub_blocks(stream);
            break;
        default:  // an unlabelled block: its next byte is taken as a sub-block size
            skip_sub_blocks(stream);
        }
    }
}

GifImageDesc gif_read_image_desc(GifStream& stream) {
    GifImageDesc desc;
    desc.left = stream.le16();
    desc.top = stream.le16();
    desc.width = stream.le16();
    desc.height = stream.le16();
    desc.flags = stream.byte();
    return desc;
}

int gif_read_code_size(GifStream& stream) {
    const int size = stream.byte();
    if (size < 2 || size > 8) fatal_error("bad code size.");
    return size;
}

int32_t gif_interlaced_row(int32_t k, int32_t height) {
    const int32_t pass1 = (height + 7) / 8;
    const int32_t pass2 = std::max(0, (height - 4 + 7) / 8);
    const int32_t pass3 = std::max(0, (height - 2 + 3) / 4);
    if (k < pass1) return 8 * k;
    k -= pass1;
    if (k < pass2) return 4 + 8 * k;
    k -= pass2;
    if (k < pass3) return 2 + 4 * k;
    return 1 + 2 * (k - pass3);
}

namespace {

// The LZW decoder of one image. The string of the last code is kept forward in `string_`
// with its length; a code's string is written back to front by following its prefix chain,
// and the code equal to the next free code extends the last string by its first byte in place.
class GifDecoder {
public:
    GifDecoder(GifStream& stream, int code_size)
        : stream_(stream), code_size_(code_size), clear_(1u << code_size), end_(clear_ + 1) {
        reset_width();
        next_free_ = clear_ + 2;
        for (uint32_t c = 0; c < clear_; ++c) {
            suffix_[c] = static_cast<uint8_t>(c);
            length_[c] = 1;
        }
    }

    // Fills `count` pixels at `out` with the bytes of the codes as they come.
    void fill(uint8_t* out, size_t count) {
        while (count > 0) {
            if (pending_ == 0) next_string();
            const size_t n = std::min<size_t>(count, pending_);
            std::memcpy(out, string_.data() + (string_length_ - pending_), n);
            out += n;
            count -= n;
            pending_ -= static_cast<uint32_t>(n);
        }
    }

    // The checks after the last pixel; leaves the stream after the zero-size sub-block.
    void finish() {
        if (pending_ > 0) {
            warn("data remains (warning).\n");
            skip_sub_blocks(stream_);
            return;
        }
        while (held_ < width_) {
            if (block_left_ == 0 && !next_block_at_end()) {
                const uint32_t narrow = width_ - 1;
                if (held_ < narrow || (bits_ & ((1u << narrow) - 1)) != end_)
                    warn("missing end of code (warning).\n");
                return;  // the zero-size sub-block ended the image data
            }
            take_byte();
        }
        const uint32_t code = bits_ & mask_;
        if (block_left_ > 0) {
            warn("too many codes (warning).\n");
        } else if (code != end_ && (code & (mask_ >> 1)) != end_) {
            warn("missing end of code (warning).\n");
        }
        skip_sub_blocks(stream_);
    }

private:
    void reset_width() {
        width_ = code_size_ + 1;
        mask_ = (1u << width_) - 1;
        after_clear_ = true;
    }

    static void warn(const char* text) { std::fputs(text, stderr); }

    // Reads the next sub-block into the buffer; false at a zero-size sub-block.
    bool next_block_at_end() {
        const uint8_t size = stream_.byte();
        if (size == 0) return false;
        if (stream_.read(block_.data(), size) != size) fatal_error("data block read error.");
        block_left_ = size;
        block_at_ = 0;
        return true;
    }

    void take_byte() {
        bits_ |= uint32_t(block_[block_at_++]) << held_;
        --block_left_;
        held_ += 8;
    }

    uint32_t read_code() {
        while (held_ < width_) {
            if (block_left_ == 0 && !next_block_at_end()) fatal_error("missing data block.");
            take_byte();
        }
        const uint32_t code = bits_ & mask_;
        bits_ >>= width_;
        held_ -= width_;
        return code;
    }

    // Reads codes until one yields a string; leaves it in string_ with all bytes pending.
    void next_string() {
        for (;;) {
            const uint32_t c = read_code();
            if (c == end_) fatal_error("unexpected end of code.");
            if (c == clear_) {
                reset_width();
                continue;
            }
            if (after_clear_) {
                if (c > clear_) fatal_error("bad code after clear code.");
                string_[0] = static_cast<uint8_t>(c);
                string_length_ = 1;
                next_free_ = clear_ + 2;
                previous_ = c;
                after_clear_ = false;
            } else {
                add_string(c);
            }
            pending_ = string_length_;
            return;
        }
    }

    // The string of code c in the normal state, and the table entry it makes.
    void add_string(uint32_t c) {
        if (next_free_ == 4096) fatal_error("missing clear code.");
        if (c > next_free_) fatal_error("bad code.");
        if (c == next_free_) {
            string_[string_length_] = string_[0];
            ++string_length_;
        } else {
            string_length_ = length_[c];
            uint32_t code = c;
            for (uint32_t at = string_length_; at-- > 0;) {
                string_[at] = suffix_[code];
                code = prefix_[code];
            }
        }
        prefix_[next_free_] = static_cast<uint16_t>(previous_);
        suffix_[next_free_] = string_[0];
        length_[next_free_] = static_cast<uint16_t>(length_[previous_] + 1);
        if (next_free_ == mask_ && width_ < 12) {
            ++width_;
            mask_ = 2 * mask_ + 1;
        }
        ++next_free_;
        previous_ = c;
    }

    GifStream& stream_;
    const uint32_t code_size_;
    const uint32_t clear_;
    const uint32_t end_;
    uint32_t width_ = 0;
    uint32_t mask_ = 0;
    bool after_clear_ = true;
    uint32_t next_free_ = 0;
    uint32_t previous_ = 0;
    std::array<uint16_t, 4096> prefix_{};
    std::array<uint8_t, 4096> suffix_{};
    std::array<uint16_t, 4096> length_{};
    std::array<uint8_t, 4097> string_{};
    uint32_t string_length_ = 0;
    uint32_t pending_ = 0;  // bytes of string_ not yet delivered (its last ones)
    uint32_t bits_ = 0;
    uint32_t held_ = 0;
    std::array<uint8_t, 255> block_{};
    uint32_t block_at_ = 0;
    uint32_t block_left_ = 0;
};

}  // namespace

void gif_decode_image(GifStream& stream, int code_size, int32_t width, int32_t height,
                      bool interlaced, const GifRowSink& sink) {
    GifDecoder decoder(stream, code_size);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int32_t k = 0; k < height; ++k) {
        decoder.fill(row.data(), row.size());
        sink(interlaced ? gif_interlaced_row(k, height) : k, row.data());
    }
    decoder.finish();
}
