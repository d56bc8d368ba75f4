#include "tiff/tiff_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "error/error.h"

namespace {

constexpr std::array<uint8_t, 256> make_reversal_table() {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i)) r |= 1 << (7 - i);
        table[b] = static_cast<uint8_t>(r);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kReversed = make_reversal_table();

// The longest string a 12-bit LZW table can hold: one root byte plus 3838 table entries.
constexpr uint32_t kLzwLongestString = 3839;
// The most bytes a PackBits stream yields per stored byte (a two-byte run of 128 copies).
constexpr uint64_t kPackBitsExpansion = 64;

}  // namespace

// The raw bytes of one strip, taken the way every strip byte source takes them: the strip's
// byte count first (its own message when exhausted), then the file ("unexpected end of
// file."), then the fill table.
class StripInput {
public:
    StripInput(TiffSource& source, uint32_t offset, uint32_t count, const char* too_few)
        : source_(source), not_fetched_(count), too_few_(too_few),
          reversed_(source.reversed_fill_),
          buffer_(new uint8_t[std::min<uint32_t>(count, kChunk)]) {
        source.seek(offset);
    }

    uint8_t take() {
        if (pos_ == len_) refill();
        return buffer_[pos_++];
    }

    // Takes n bytes at once, with the same checks as n calls of take().
    void take(uint8_t* out, size_t n) {
        while (n > 0) {
            if (pos_ == len_) refill();
            size_t chunk = std::min(n, len_ - pos_);
            std::memcpy(out, buffer_.get() + pos_, chunk);
            pos_ += chunk;
            out += chunk;
            n -= chunk;
        }
    }

    // Direct access to the buffered bytes, for a decoder that keeps its cursor in a local:
    // bytes [cursor(), window_end()) are ready; refill() replaces them with the next ones.
    const uint8_t* cursor() const { return buffer_.get() + pos_; }
    const uint8_t* window_end() const { return buffer_.get() + len_; }
    void set_cursor(const uint8_t* at) { pos_ = static_cast<size_t>(at - buffer_.get()); }

    // Strip bytes not yet taken.
    uint32_t remaining() const { return not_fetched_ + static_cast<uint32_t>(len_ - pos_); }

    // The buffer never holds bytes beyond the strip's count, so an empty buffer with nothing
    // left to fetch is the strip's end; the fill table is applied as the bytes arrive.
    void refill() {
        if (not_fetched_ == 0) source_.fail(too_few_);
        size_t want = std::min<uint32_t>(kChunk, not_fetched_);
        len_ = std::fread(buffer_.get(), 1, want, source_.file_.get());
        pos_ = 0;
        if (len_ == 0) source_.fail("unexpected end of file.");
        not_fetched_ -= static_cast<uint32_t>(len_);
        if (reversed_)
            for (size_t i = 0; i < len_; ++i) buffer_[i] = kReversed[buffer_[i]];
    }

private:
    static constexpr uint32_t kChunk = 65536;

    TiffSource& source_;
    uint32_t not_fetched_;
    const char* too_few_;
    bool reversed_;
    std::unique_ptr<uint8_t[]> buffer_;  // not zeroed: only fetched bytes are read
    size_t pos_ = 0;
    size_t len_ = 0;
};

TiffSource::TiffSource(const std::string& path) : name_(path) {
    file_ = open_file(path, "rb");
    if (!file_) fail("file not found.");
    struct stat info;
    if (fstat(fileno(file_.get()), &info) == 0) {
        // A directory opens for reading here but holds no file to read.
        if (S_ISDIR(info.st_mode)) fail("file not found.");
        if (S_ISREG(info.st_mode)) file_size_ = static_cast<uint64_t>(info.st_size);
    }
    int first = std::fgetc(file_.get());
    if (first == EOF) fail("unexpected end of file.");
    if (first != 'I' && first != 'M') fail("bad magic number.");
    big_endian_ = first == 'M';
    int second = std::fgetc(file_.get());
    if (second == EOF) fail("unexpected end of file.");
    if (second != first) fail("bad magic number.");
    if (read_u16() != 42) fail("bad magic number.");
    ifd_offset_ = read_u32();
    if (ifd_offset_ == 0) fail("no image file directory.");
}

void TiffSource::fail(const std::string& message) const { fatal_error_at(name_, message); }

void TiffSource::warn(const std::string& message) const { warning_at(name_, message); }

uint8_t TiffSource::read_byte_checked() {
    int byte = std::fgetc(file_.get());
    if (byte == EOF) fail("unexpected end of file.");
    return static_cast<uint8_t>(byte);
}

uint16_t TiffSource::read_u16() {
    uint32_t b0 = read_byte_checked();
    uint32_t b1 = read_byte_checked();
    return static_cast<uint16_t>(big_endian_ ? (b0 << 8 | b1) : (b0 | b1 << 8));
}

uint32_t TiffSource::read_u32() {
    uint32_t b[4];
    for (uint32_t& byte : b) byte = read_byte_checked();
    if (big_endian_) return b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
    return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
}

void TiffSource::seek(uint64_t offset) {
    // A seek past the end succeeds; the next read then reports the end of the file.
    if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) fail("unexpected end of file.");
}

uint32_t TiffSource::short_value(const TiffEntry& entry) const {
    const uint8_t* v = entry.value;
    return big_endian_ ? (uint32_t{v[0]} << 8 | v[1]) : (v[0] | uint32_t{v[1]} << 8);
}

uint32_t TiffSource::long_value(const TiffEntry& entry) const {
    const uint8_t* v = entry.value;
    if (big_endian_)
        return uint32_t{v[0]} << 24 | uint32_t{v[1]} << 16 | uint32_t{v[2]} << 8 | v[3];
    return v[0] | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 | uint32_t{v[3]} << 24;
}

void TiffSource::read_entry_rest(uint64_t position, TiffEntry& entry) {
    seek(position + 2);
    entry.type = read_u16();
    entry.count = read_u32();
    for (uint8_t& byte : entry.value) byte = read_byte_checked();
}

const TiffEntry* TiffSource::find(uint16_t tag) {
    for (const auto& [found_tag, entry] : found_)
        if (found_tag == tag) return &entry;
    // A tag scanned before without being found is not in the directory: the first entry with
    // a tag counts, and a matching entry is always read in full when it is met.
    for (const auto& [scanned_tag, position] : scanned_) {
        if (scanned_tag != tag) continue;
        TiffEntry entry;
        entry.tag = tag;
        read_entry_rest(position, entry);
        found_.emplace_back(tag, entry);
        return &found_.back().second;
    }
    if (!entry_count_) {
        seek(ifd_offset_);
        entry_count_ = read_u16();
    }
    while (scanned_.size() < *entry_count_) {
        uint64_t position = uint64_t{ifd_offset_} + 2 + 12 * uint64_t{scanned_.size()};
        seek(position);
        uint16_t entry_tag = read_u16();
        scanned_.emplace_back(entry_tag, position);
        if (entry_tag == tag) {
            TiffEntry entry;
            entry.tag = tag;
            read_entry_rest(position, entry);
            found_.emplace_back(tag, entry);
            return &found_.back().second;
        }
    }
    return nullptr;
}

std::optional<uint32_t> TiffSource::short_tag(uint16_t tag) {
    const TiffEntry* entry = find(tag);
    if (!entry || entry->type != uint16_t(TiffType::short_) || entry->count != 1) return std::nullopt;
    return short_value(*entry);
}

std::optional<uint32_t> TiffSource::size_tag(uint16_t tag) {
    const TiffEntry* entry = find(tag);
    if (!entry || entry->count != 1) return std::nullopt;
    if (entry->type == uint16_t(TiffType::short_)) return short_value(*entry);
    if (entry->type == uint16_t(TiffType::long_)) return long_value(*entry);
    return std::nullopt;
}

void TiffSource::read_size(int32_t& width, int32_t& height) {
    uint32_t w = size_tag(256).value_or(0);
    uint32_t h = size_tag(257).value_or(0);
    if (w == 0 || h == 0) fail("missing image size.");
    if ((w | h) & 0x80000000u) fail("too large image size.");
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
}

std::optional<std::string> TiffSource::description() {
    const TiffEntry* entry = find(270);
    if (!entry || entry->type != uint16_t(TiffType::ascii)) return std::nullopt;
    uint64_t n = entry->count;
    std::string text;
    if (n > 4) {
        uint64_t offset = long_value(*entry);
        // A count the file cannot hold is refused before anything is allocated for it.
        if (file_size_ && (offset > *file_size_ || n > *file_size_ - offset))
            fail("missing image description.");
        try {
            text.resize(n);
        } catch (const std::bad_alloc&) {
            fail("no allocatable memory for image description.");
        }
        seek(offset);
        if (std::fread(text.data(), 1, n, file_.get()) != n) fail("missing image description.");
    } else {
        text.assign(reinterpret_cast<const char*>(entry->value), n);
    }
    text.resize(std::strlen(text.c_str()));  // the text as a C string sees it
    return text;
}

std::vector<uint32_t> TiffSource::read_strip_table(uint16_t tag, uint64_t n, const char* what) {
    const TiffEntry* entry = find(tag);
    if (!entry) fail(format("missing strip %s.", what));
    TiffEntry e = *entry;
    bool is_short = e.type == uint16_t(TiffType::short_);
    if (!is_short && e.type != uint16_t(TiffType::long_)) fail(format("missing strip %s.", what));
    if (e.count != n) fail(format("bad number of strip %s.", what));
    uint64_t size = is_short ? 2 : 4;
    bool in_field = n * size <= 4;
    uint64_t offset = long_value(e);
    if (!in_field && file_size_ && (offset > *file_size_ || n * size > *file_size_ - offset))
        fail("unexpected end of file.");
    std::vector<uint32_t> table;
    try {
        table.resize(n);
    } catch (const std::bad_alloc&) {
        fail(format("no allocatable memory for strip %s.", what));
    }
    if (in_field) {
        for (uint64_t i = 0; i < n; ++i) {
            TiffEntry part = e;
            std::memmove(part.value, e.value + i * size, size);
            table[i] = is_short ? short_value(part) : long_value(part);
        }
    } else {
        seek(offset);
        for (uint32_t& value : table) value = is_short ? read_u16() : read_u32();
    }
    return table;
}

void TiffSource::read_u16_array(uint64_t offset, uint64_t n, uint16_t* out) {
    if (file_size_ && (offset > *file_size_ || n * 2 > *file_size_ - offset))
        fail("unexpected end of file.");
    seek(offset);
    for (uint64_t i = 0; i < n; ++i) out[i] = read_u16();
}

void TiffSource::check_strip_capacity(TiffCompression compression, uint32_t offset,
                                      uint32_t count, uint64_t need) {
    if (!file_size_) return;
    uint64_t in_file = offset < *file_size_ ? *file_size_ - offset : 0;
    uint64_t usable = std::min<uint64_t>(count, in_file);
    uint64_t capacity = usable;
    const char* too_few = "too few codes.";
    if (compression == TiffCompression::lzw) {
        capacity = usable * 8 / 9 * kLzwLongestString;
        too_few = "LZW too few codes.";
    } else if (compression == TiffCompression::packbits) {
        capacity = usable * kPackBitsExpansion;
        too_few = "MPB too few codes.";
    }
    if (capacity >= need) return;
    fail(count <= in_file ? too_few : "unexpected end of file.");
}

namespace {

// TIFF LZW: codes most significant bit first, 9 to 12 bits, clear 256, end 257, with the
// early change of the width. Every string of the table is a run of earlier output since the
// last clear code (the string of the previous code followed by one byte), so the decoder keeps
// that output in a window and a code becomes one copy from it; the window also starts with
// the 256 one-byte strings, so that literal codes take the same path. Codes are decoded only
// as the bytes asked for need them; what the last string holds beyond them is pending.
class LzwDecoder {
public:
    LzwDecoder(StripInput& input, const TiffSource& source)
        : input_(input), source_(source), window_(kInitialWindow) {
        for (uint32_t c = 0; c < 256; ++c) {
            window_[c] = static_cast<uint8_t>(c);
            table_[c] = {c, 1};
        }
    }

    void read(uint8_t* out, size_t need) {
        if (size_ - delivered_ < need) decode(need - (size_ - delivered_));
        std::memcpy(out, window_.data() + delivered_, need);
        delivered_ += static_cast<uint32_t>(need);
    }

    void finish() {
        if (size_ > delivered_) {
            source_.warn("LZW too many data");
            return;
        }
        bit_count_ -= width_;
        while (bit_count_ < 0 && input_.remaining() != 0) {
            bit_buffer_ = bit_buffer_ << 8 | input_.take();
            bit_count_ += 8;
        }
        if (input_.remaining() != 0) {
            source_.warn("LZW too many code");
            return;
        }
        const uint32_t mask = (1u << width_) - 1;
        if (bit_count_ >= 0 && ((bit_buffer_ >> bit_count_) & mask) == 257) return;
        if (bit_count_ >= -1 && ((bit_buffer_ >> (bit_count_ + 1)) & (mask >> 1)) == 257) return;
        source_.warn("LZW missing end of code");
    }

private:
    struct Entry {
        uint32_t position;  // in the window
        uint32_t length;
    };

    static constexpr uint32_t kBase = 256;  // where output starts, after the one-byte strings
    static constexpr uint32_t kInitialWindow = kBase + 4096;  // grown as a strip needs
    static constexpr uint32_t kSlack = 16;  // a copy may write this far past its string
    // "next" while the first code after a clear code is awaited
    static constexpr uint32_t kAwaitingFirst = 0;

    // Copies an earlier run of the window to its end; it may write up to kSlack bytes past the
    // run. The source ends where the destination starts or before. Short runs, the common case,
    // go byte by byte: each byte load then lies within one recent store and is forwarded from
    // it, where a wide load across several recent stores would stall. Wide steps of 8 bytes
    // read only bytes already written when the distance is at least 8.
    static void copy_earlier(uint8_t* to, const uint8_t* from, uint32_t length) {
        if (length <= 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = from[3];
        } else if (length <= 16 && to - from >= 16) {
            uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + 8, &b, 8);
        } else if (to - from >= 8) {
            for (uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
        } else {
            for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
        }
    }

    // Decodes codes until at least `more` further bytes are in the window. After each string
    // the entry the next code will add (that string plus one byte) is written ahead, so the
    // code equal to the next code is an ordinary table string too. The hot state lives in
    // locals (stores through byte pointers would otherwise force members to be reloaded); a
    // failure ends the run, so the state needs no saving on those paths.
    void decode(size_t more) {
        // The window must hold what this call adds: at most `more` bytes and one string.
        if (window_.size() < size_ + more + kLzwLongestString + kSlack)
            window_.resize(std::max<size_t>(2 * window_.size(), size_ + more + kLzwLongestString + kSlack));
        const uint8_t* cur = input_.cursor();
        const uint8_t* end = input_.window_end();
        uint64_t bit_buffer = bit_buffer_;
        int bit_count = bit_count_;  // bits of the buffer not yet used by a code
        int width = width_;
        uint32_t grow_at = grow_at_;
        uint32_t next = next_;
        int32_t known = known_;
        uint32_t size = size_;
        uint32_t target = static_cast<uint32_t>(size + more);
        uint8_t* const w = window_.data();
        while (size < target) {
            if (bit_count < width) {
                if (end - cur >= 4) {
                    // four bytes at once; the ones no code uses are given back below
                    bit_buffer = bit_buffer << 32 | uint32_t(cur[0]) << 24 | uint32_t(cur[1]) << 16 |
                                 uint32_t(cur[2]) << 8 | cur[3];
                    cur += 4;
                    bit_count += 32;
                } else {
                    while (bit_count < width) {
                        if (cur == end) {
                            input_.set_cursor(cur);
                            input_.refill();
                            cur = input_.cursor();
                            end = input_.window_end();
                        }
                        bit_buffer = bit_buffer << 8 | *cur++;
                        bit_count += 8;
                    }
                }
            }
            bit_count -= width;
            const uint32_t code = static_cast<uint32_t>(bit_buffer >> bit_count) & ((1u << width) - 1);
            if (int32_t(code) <= known && code - 256 >= 2) {
                // a string of the table, a one-byte string, or the code equal to the next code
                const Entry run = table_[code];
                copy_earlier(w + size, w + run.position, run.length);
                ++next;
                ++known;
                table_[next] = {size, run.length + 1};
                size += run.length;
                if (next == grow_at) {
                    if (next == 4096) {
                        known = -1;  // the table is full: only a clear code may follow
                    } else if (++width == 12) {
                        grow_at = 4096;
                    } else {
                        grow_at = (1u << width) - 1;
                    }
                }
                continue;
            }
            if (code == 256) {
                width = 9;
                grow_at = 511;
                known = -1;
                next = kAwaitingFirst;
                // No string from before the clear is referenced again: keep only what has not
                // been delivered yet.
                std::memmove(w + kBase, w + delivered_, size - delivered_);
                size -= delivered_ - kBase;
                target -= delivered_ - kBase;
                delivered_ = kBase;
                continue;
            }
            if (code == 257) source_.fail("LZW unexpected end of code.");
            if (next == kAwaitingFirst) {
                if (code >= 258) source_.fail("LZW bad code after clear code.");
                next = 258;
                known = 258;
                table_[next] = {size, 2};
                w[size++] = static_cast<uint8_t>(code);
                continue;
            }
            if (next == 4096) source_.fail("LZW missing clear code.");
            source_.fail("LZW bad code.");
        }
        // Whole bytes read ahead but used by no code go back to the input, so that the strip's
        // byte count sees exactly the bytes the codes took.
        while (bit_count >= 8) {
            bit_count -= 8;
            bit_buffer >>= 8;
            --cur;
        }
        input_.set_cursor(cur);
        bit_buffer_ = bit_buffer;
        bit_count_ = bit_count;
        width_ = width;
        grow_at_ = grow_at;
        next_ = next;
        known_ = known;
        size_ = size;
    }

    StripInput& input_;
    const TiffSource& source_;
    uint64_t bit_buffer_ = 0;
    int bit_count_ = 0;
    int width_ = 9;
    // A strip starts as after a clear code. Codes up to `known` are in the table (-1: none).
    uint32_t next_ = kAwaitingFirst;
    int32_t known_ = -1;
    uint32_t grow_at_ = 511;  // the next code at which the code width grows
    std::vector<uint8_t> window_;  // the one-byte strings, then the output since the last clear
    uint32_t size_ = kBase;        // end of the output in the window
    uint32_t delivered_ = kBase;   // window bytes already handed out
    Entry table_[4097];  // with the entry written ahead of the next code
};

// PackBits: a header h below 128 gives h + 1 literal bytes, above 128 257 - h copies of the
// next byte; 128 is skipped.
class PackBitsDecoder {
public:
    PackBitsDecoder(StripInput& input, const TiffSource& source)
        : input_(input), source_(source) {}

    void read(uint8_t* out, size_t need) {
        size_t produced = 0;
        while (produced < need) {
            if (counter_ < 0) {
                size_t run = std::min<size_t>(need - produced, static_cast<size_t>(-counter_));
                std::memset(out + produced, kept_, run);
                produced += run;
                counter_ += static_cast<int>(run);
            } else if (counter_ > 0) {
                size_t run = std::min<size_t>(need - produced, static_cast<size_t>(counter_));
                input_.take(out + produced, run);
                produced += run;
                counter_ -= static_cast<int>(run);
            } else {
                int header = input_.take();
                while (header == 128) header = input_.take();
                if (header < 128) {
                    counter_ = header;
                    out[produced++] = input_.take();
                } else {
                    counter_ = header - 256;
                    kept_ = input_.take();
                    out[produced++] = kept_;
                }
            }
        }
    }

    void finish() const {
        if (counter_ != 0) {
            source_.warn("MPB too many data");
        } else if (input_.remaining() != 0) {
            source_.warn("MPB too many code");
        }
    }

private:
    StripInput& input_;
    const TiffSource& source_;
    int counter_ = 0;
    uint8_t kept_ = 0;
};

const char* too_few_message(TiffCompression compression) {
    switch (compression) {
        case TiffCompression::lzw: return "LZW too few codes.";
        case TiffCompression::packbits: return "MPB too few codes.";
        default: return "too few codes.";
    }
}

}  // namespace

struct StripReader::Decoder {
    Decoder(TiffSource& source, TiffCompression compression, uint32_t offset, uint32_t count)
        : source(source), input(source, offset, count, too_few_message(compression)) {
        if (compression == TiffCompression::lzw) lzw = std::make_unique<LzwDecoder>(input, source);
        if (compression == TiffCompression::packbits)
            packbits = std::make_unique<PackBitsDecoder>(input, source);
    }
    TiffSource& source;
    StripInput input;
    std::unique_ptr<LzwDecoder> lzw;
    std::unique_ptr<PackBitsDecoder> packbits;
};

StripReader::StripReader(TiffSource& source, TiffCompression compression, uint32_t offset,
                         uint32_t count)
    : decoder_(std::make_unique<Decoder>(source, compression, offset, count)) {}

StripReader::~StripReader() = default;

void StripReader::read(uint8_t* out, size_t count) {
    if (decoder_->lzw) {
        decoder_->lzw->read(out, count);
    } else if (decoder_->packbits) {
        decoder_->packbits->read(out, count);
    } else {
        decoder_->input.take(out, count);
    }
}

void StripReader::finish() {
    if (decoder_->lzw) {
        decoder_->lzw->finish();
    } else if (decoder_->packbits) {
        decoder_->packbits->finish();
    } else if (decoder_->input.remaining() != 0) {
        decoder_->source.warn("too many codes");
    }
}

namespace {

// Samples of `bits` packed most significant bit first, bytes taken only as needed.
template <class Sample>
void unpack_packed(const uint8_t* bytes, int bits, size_t count, Sample* samples) {
    uint64_t buffer = 0;
    int held = 0;
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    for (size_t i = 0; i < count; ++i) {
        while (held < bits) {
            buffer = buffer << 8 | *bytes++;
            held += 8;
        }
        held -= bits;
        samples[i] = static_cast<Sample>((buffer >> held) & mask);
    }
}

template <class Sample>
void undo_differencing(Sample* samples, size_t count, int bits, size_t stride) {
    const uint64_t mask = (uint64_t{1} << bits) - 1;  // bits is at most 32
    for (size_t x = stride; x < count; ++x)
        samples[x] = static_cast<Sample>((uint64_t{samples[x - stride]} + samples[x]) & mask);
}

}  // namespace

void unpack_samples(const uint8_t* bytes, int bits, bool big_endian, size_t count,
                    uint16_t* samples) {
    if (bits == 8) {
        for (size_t i = 0; i < count; ++i) samples[i] = bytes[i];
    } else if (bits == 16) {
        if (!big_endian && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            std::memcpy(samples, bytes, 2 * count);
        } else if (big_endian) {
            for (size_t i = 0; i < count; ++i)
                samples[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        } else {
            for (size_t i = 0; i < count; ++i)
                samples[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
    } else {
        unpack_packed(bytes, bits, count, samples);
    }
}

void undo_predictor(uint16_t* samples, size_t count, int bits, size_t stride) {
    undo_differencing(samples, count, bits, stride);
}

void unpack_samples8(const uint8_t* bytes, int bits, size_t count, uint8_t* samples) {
    if (bits == 8) {
        std::memcpy(samples, bytes, count);
    } else {
        unpack_packed(bytes, bits, count, samples);
    }
}

void undo_predictor8(uint8_t* samples, size_t count, int bits, size_t stride) {
    undo_differencing(samples, count, bits, stride);
}

namespace {

TiffCompression read_compression(TiffSource& source) {
    switch (source.short_tag(259).value_or(1)) {
        case 1: return TiffCompression::none;
        case 5: return TiffCompression::lzw;
        case 32773: return TiffCompression::packbits;
        default: source.fail("unknown image compression method.");
    }
}

}  // namespace

StripLayout read_strip_layout(TiffSource& source, int32_t height, bool grey_photometric,
                              bool samples) {
    StripLayout layout;
    layout.compression = read_compression(source);
    if (grey_photometric) {
        auto photometric = source.short_tag(262);
        if (!photometric || !(*photometric <= 1 || *photometric == 3 || *photometric == 4))
            source.fail("bad photometric interpretation.");
    }
    uint32_t fill_order = source.short_tag(266).value_or(1);
    if (fill_order != 1 && fill_order != 2) source.fail("unknown fill order.");
    source.set_reversed_fill(fill_order == 2);
    if (samples) {
        if (auto count = source.short_tag(277); count && *count != 1)
            source.fail("bad samples per pixel.");
    }
    uint32_t rows_per_strip = source.size_tag(278).value_or(static_cast<uint32_t>(height));
    if (rows_per_strip == 0) source.fail("bad rows per strip.");
    layout.rows_per_strip = std::min<uint32_t>(rows_per_strip, static_cast<uint32_t>(height));
    if (auto planar = source.short_tag(284); planar && *planar != 1)
        source.fail("bad planar configuration.");
    uint32_t predictor = source.short_tag(317).value_or(1);
    if (predictor != 1 && predictor != 2) source.fail("unknown differencing predictor.");
    layout.predictor = predictor == 2;
    return layout;
}

StripTables read_strip_tables(TiffSource& source, const StripLayout& layout, int32_t height,
                              uint64_t bytes_per_row) {
    const uint64_t rps = layout.rows_per_strip;
    const uint64_t strips = (uint64_t(height) + rps - 1) / rps;
    StripTables tables;
    tables.offsets = source.read_strip_table(273, strips, "offset");
    tables.counts = source.read_strip_table(279, strips, "bytes count");
    for (uint64_t s = 0; s < strips; ++s) {
        uint64_t strip_rows = std::min<uint64_t>(rps, uint64_t(height) - s * rps);
        source.check_strip_capacity(layout.compression, tables.offsets[s], tables.counts[s],
                                    strip_rows * bytes_per_row);
    }
    return tables;
}

void unpack_samples32(const uint8_t* bytes, int bits, bool big_endian, size_t count,
                      uint32_t* samples) {
    if (bits == 32) {
        for (size_t i = 0; i < count; ++i, bytes += 4) {
            samples[i] = big_endian ? uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 |
                                          uint32_t{bytes[2]} << 8 | bytes[3]
                                    : bytes[0] | uint32_t{bytes[1]} << 8 |
                                          uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
        }
    } else if (bits == 16) {
        for (size_t i = 0; i < count; ++i, bytes += 2)
            samples[i] = big_endian ? uint32_t{bytes[0]} << 8 | bytes[1]
                                    : bytes[0] | uint32_t{bytes[1]} << 8;
    } else if (bits == 8) {
        for (size_t i = 0; i < count; ++i) samples[i] = bytes[i];
    } else {
        unpack_packed(bytes, bits, count, samples);
    }
}

void undo_predictor32(uint32_t* samples, size_t count, int bits, size_t stride) {
    undo_differencing(samples, count, bits, stride);
}
