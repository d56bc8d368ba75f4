#include "gif/gif_read.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "error/error.h"

uint8_t GifStream::byte() {
    if (!file_) {
        if (left_ == 0) fatal_error(end_message_);
        --left_;
        return *data_++;
    }
    const int c = std::getc(file_);
    if (c == EOF) fatal_error(end_message_);
    return static_cast<uint8_t>(c);
}

uint16_t GifStream::le16() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | byte() << 8);
}

size_t GifStream::read(uint8_t* data, size_t count) {
    if (file_) return std::fread(data, 1, count, file_);
    const size_t n = std::min(count, left_);
    std::memcpy(data, data_, n);
    data_ += n;
    left_ -= n;
    return n;
}

bool gif_copy_sub_blocks(std::FILE* file, std::vector<uint8_t>& data) {
    for (;;) {
        const int size = std::getc(file);
        if (size == EOF) return false;
        data.push_back(static_cast<uint8_t>(size));
        if (size == 0) return true;
        const size_t at = data.size();
        data.resize(at + static_cast<size_t>(size));
        const size_t got = std::fread(data.data() + at, 1, static_cast<size_t>(size), file);
        if (got != static_cast<size_t>(size)) {
            data.resize(at + got);
            return false;
        }
    }
}

bool gif_signature_ok(const uint8_t* signature) {
    return signature[0] == 'G' && signature[1] == 'I' && signature[2] == 'F' &&
           signature[3] == '8' && (signature[4] == '7' || signature[4] == '9') &&
           signature[5] == 'a';
}

GifScreen gif_read_screen_size(GifStream& stream) {
    uint8_t signature[6];
    for (uint8_t& b : signature) b = stream.byte();
    if (!gif_signature_ok(signature)) fatal_error("bad magic number.");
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

// The LZW decoder of one image, writing the image's indices in decode order into one buffer
// that grows as the data is decoded (so a short file that claims a huge image runs out of
// data, not of memory). Every string of the table is somewhere in that buffer already: an
// entry made when code X was decoded is the previous string followed by the first byte of
// X's string, and those bytes lie side by side in the output. So each entry keeps the
// position and length of that occurrence, and a code's string is one copy from there; the
// code equal to the next free code is the previous string (just written) and its first byte.
class GifDecoder {
public:
    GifDecoder(GifStream& stream, int code_size)
        : stream_(stream), code_size_(code_size), clear_(1u << code_size), end_(clear_ + 1) {
        state_.width = code_size_ + 1;
        state_.mask = (1u << state_.width) - 1;
        state_.next_free = clear_ + 2;
    }

    // Decodes codes until at least `target` pixels are in `pixels` (which may then hold up
    // to one string more); returns the number of pixels decoded so far. The loop works on
    // local copies of the state: the byte stores into the pixels could alias any member,
    // which would then be reloaded from memory at every code.
    size_t decode_until(std::vector<uint8_t>& pixels, size_t target) {
        State st = state_;
        while (st.position < target) {
            // The next code, least significant bit first.
            while (st.held < st.width) {
                if (st.block_left == 0) {
                    st.block_left = next_block();
                    st.block_at = 0;
                    if (st.block_left == 0) fatal_error("missing data block.");
                }
                st.bits |= uint32_t(block_[st.block_at++]) << st.held;
                --st.block_left;
                st.held += 8;
            }
            const uint32_t c = st.bits & st.mask;
            st.bits >>= st.width;
            st.held -= st.width;

            if (c == end_) fatal_error("unexpected end of code.");
            if (c == clear_) {
                st.width = code_size_ + 1;
                st.mask = (1u << st.width) - 1;
                st.next_free = clear_ + 2;
                st.after_clear = true;
                continue;
            }
            uint32_t length = 1;
            if (st.after_clear) {
                if (c > clear_) fatal_error("bad code after clear code.");
            } else {
                if (st.next_free == 4096) fatal_error("missing clear code.");
                if (c > st.next_free) fatal_error("bad code.");
                length = c == st.next_free ? st.last_length + 1 : length_[c];
            }
            if (st.position + length + kSlack > pixels.size())
                pixels.resize(std::max<size_t>(2 * pixels.size(), st.position + length + kSlack));
            uint8_t* at = pixels.data() + st.position;
            if (st.after_clear || c < clear_) {
                at[0] = static_cast<uint8_t>(c);
            } else if (c == st.next_free) {
                copy(at, pixels.data() + st.last_position, length - 1);
                at[length - 1] = at[0];
            } else {
                copy(at, pixels.data() + position_of_[c], length);
            }
            if (!st.after_clear) {
                // The new entry: the previous string and this string's first byte.
                position_of_[st.next_free] = st.last_position;
                length_[st.next_free] = static_cast<uint16_t>(st.last_length + 1);
                if (st.next_free == st.mask && st.width < 12) {
                    ++st.width;
                    st.mask = 2 * st.mask + 1;
                }
                ++st.next_free;
            }
            st.after_clear = false;
            st.last_position = st.position;
            st.last_length = length;
            st.position += length;
        }
        state_ = st;
        return st.position;
    }

    // The checks after the last of `total` pixels; leaves the stream after the zero-size
    // sub-block.
    void finish(size_t total) {
        State& st = state_;
        if (st.position > total) {
            warn("data remains (warning).\n");
            skip_sub_blocks(stream_);
            return;
        }
        while (st.held < st.width) {
            if (st.block_left == 0) {
                st.block_left = next_block();
                st.block_at = 0;
            }
            if (st.block_left == 0) {
                const uint32_t narrow = st.width - 1;
                if (st.held < narrow || (st.bits & ((1u << narrow) - 1)) != end_)
                    warn("missing end of code (warning).\n");
                return;  // the zero-size sub-block ended the image data
            }
            st.bits |= uint32_t(block_[st.block_at++]) << st.held;
            --st.block_left;
            st.held += 8;
        }
        const uint32_t code = st.bits & st.mask;
        if (st.block_left > 0) {
            warn("too many codes (warning).\n");
        } else if (code != end_ && (code & (st.mask >> 1)) != end_) {
            warn("missing end of code (warning).\n");
        }
        skip_sub_blocks(stream_);
    }

private:
    // Room after the last string, so that short strings are copied as one 16-byte block.
    static constexpr size_t kSlack = 16;

    // The decoder's running state (see decode_until).
    struct State {
        uint32_t width = 0;  // code width, and its mask
        uint32_t mask = 0;
        uint32_t next_free = 0;
        bool after_clear = true;  // the next code follows a clear code (or starts the image)
        size_t position = 0;       // pixels decoded
        size_t last_position = 0;  // where the last code's string starts
        uint32_t last_length = 0;
        uint32_t bits = 0;  // bit accumulator and the number of bits it holds
        uint32_t held = 0;
        uint32_t block_at = 0;  // read position and bytes left in the current sub-block
        uint32_t block_left = 0;
    };

    static void warn(const char* text) { warning_text(text); }

    // Reads the next sub-block into the buffer and returns its size (0 at the zero-size one).
    uint32_t next_block() {
        const uint8_t size = stream_.byte();
        if (size != 0 && stream_.read(block_.data(), size) != size)
            fatal_error("data block read error.");
        return size;
    }

    // Copies `length` bytes from `from` to `to` (from < to; the ranges may overlap only when
    // the source ends where the target starts, as for the previous string).
    static void copy(uint8_t* to, const uint8_t* from, uint32_t length) {
        if (length <= kSlack) {
            uint8_t block[kSlack];
            std::memcpy(block, from, kSlack);
            std::memcpy(to, block, kSlack);
        } else {
            std::memcpy(to, from, length);
        }
    }

    GifStream& stream_;
    const uint32_t code_size_;
    const uint32_t clear_;
    const uint32_t end_;
    State state_;
    // Per table entry: where one occurrence of its string starts, and its length (literals
    // are written directly and have length 1).
    std::array<size_t, 4096> position_of_{};
    std::array<uint16_t, 4096> length_ = literal_lengths();
    std::array<uint8_t, 255> block_{};

    static std::array<uint16_t, 4096> literal_lengths() {
        std::array<uint16_t, 4096> lengths{};
        lengths.fill(1);
        return lengths;
    }
};

}  // namespace

void gif_decode_image(GifStream& stream, int code_size, int32_t width, int32_t height,
                      bool interlaced, const GifRowSink& sink) {
    GifDecoder decoder(stream, code_size);
    const size_t row_size = static_cast<size_t>(width);
    const size_t total = row_size * static_cast<size_t>(height);
    // Decoded a piece at a time (at least one row), rows handed over as they complete.
    const size_t piece = std::max<size_t>(row_size, 1 << 16);
    std::vector<uint8_t> pixels;
    size_t decoded = 0;
    for (int32_t k = 0; k < height; ++k) {
        const size_t row_end = (static_cast<size_t>(k) + 1) * row_size;
        if (decoded < row_end) decoded = decoder.decode_until(pixels, std::min(total, decoded + piece));
        sink(interlaced ? gif_interlaced_row(k, height) : k, pixels.data() + (row_end - row_size));
    }
    decoder.finish(total);
}
