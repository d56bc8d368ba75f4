#include "tiff/tiff_write.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "error/error.h"
#include "platform/output_file.h"
#include "platform/worker_pool.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(Bytes& out, uint64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One 12-byte IFD entry; a SHORT value fills the first two bytes of the field.
struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::array<uint8_t, 4> value;
};

IfdEntry short_entry(uint16_t tag, uint32_t count, uint32_t value) {
    return {tag, 3, count, {uint8_t(value), uint8_t(value >> 8), 0, 0}};
}

IfdEntry long_entry(uint16_t tag, uint32_t count, uint64_t value) {
    return {tag, 4, count,
            {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}};
}

// An entry whose values lie elsewhere in the file: the field holds their 32-bit offset.
IfdEntry offset_entry(uint16_t tag, uint16_t type, uint32_t count, uint64_t offset) {
    IfdEntry entry = long_entry(tag, count, offset);
    entry.type = type;
    return entry;
}

IfdEntry size_entry(uint16_t tag, int32_t size) {
    return size <= 65535 ? short_entry(tag, 1, uint32_t(size)) : long_entry(tag, 1, uint32_t(size));
}

// The description as stored: its bytes up to the first NUL, then a NUL (D = length + 1).
std::string stored_description(const Description& description) {
    if (!description) return {};
    std::string text(description->c_str());
    text.push_back('\0');
    return text;
}

// Tag 270: the text itself when it fits the value field, else its offset.
IfdEntry description_entry(const std::string& stored, uint64_t offset) {
    if (stored.size() > 4) return offset_entry(270, 2, uint32_t(stored.size()), offset);
    IfdEntry entry{270, 2, uint32_t(stored.size()), {0, 0, 0, 0}};
    std::memcpy(entry.value.data(), stored.data(), stored.size());
    return entry;
}

void put_ifd(Bytes& out, const std::vector<IfdEntry>& entries) {
    put16(out, uint32_t(entries.size()));
    for (const IfdEntry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        out.insert(out.end(), e.value.begin(), e.value.end());
    }
    put32(out, 0);
}

void check_arguments(const std::string& path, int32_t width, int32_t height, int32_t bits,
                     int32_t max_bits) {
    if (bits < 1 || bits > max_bits) fatal_error_at(path, "bad bits per sample.");
    if (width < 1 || height < 1) fatal_error_at(path, "bad image size.");
}

// The string table of the strip encoder: the code of (prefix, byte) at prefix * 256 + byte, 0
// for none. It is kept per thread and left empty after every file, so that a file does not pay
// for clearing its 2 MB.
uint16_t* lzw_string_table() {
    thread_local std::vector<uint16_t> table(4096 * 256, 0);
    return table.data();
}

// The working record of the strip encoder: TIFF LZW with the early change of the code width.
// A string is found by its prefix code and appended byte in the direct table; a clear forgets
// only the entries made since the last one. It uses the string table of the thread that makes
// it, so each thread encodes with a record of its own.
class TiffLzwState {
public:
    explicit TiffLzwState(size_t strip_input_bytes)
        : table_(lzw_string_table()),
          codes_(strip_input_bytes * 3 / 2 + strip_input_bytes / 1024 + 64) {}
    ~TiffLzwState() { clear_table(); }
    TiffLzwState(const TiffLzwState&) = delete;
    TiffLzwState& operator=(const TiffLzwState&) = delete;

    void start_strip() {
        at_ = codes_.data();
        pending_bits_ = 0;
        bit_buffer_ = 0;
        width_ = 9;
        emit(256);
        clear_table();
        prefix_ = kNone;
    }

    void put(const uint8_t* bytes, size_t count);

    // Ends the strip and returns its byte count; its bytes are then at strip_bytes(), an odd
    // strip followed by a zero byte that the count does not include.
    uint32_t end_strip() {
        if (prefix_ != kNone) {
            emit(prefix_);
            ++next_code_;
            if (next_code_ == width_limit_) ++width_;
        }
        emit(257);
        if (pending_bits_ > 0) *at_++ = static_cast<uint8_t>(bit_buffer_ << (8 - pending_bits_));
        uint32_t count = static_cast<uint32_t>(at_ - codes_.data());
        if (count & 1) *at_++ = 0;
        return count;
    }

    const uint8_t* strip_bytes() const { return codes_.data(); }
    size_t strip_size() const { return static_cast<size_t>(at_ - codes_.data()); }

private:
    static constexpr uint32_t kNone = 4096;

    void clear_table() {
        for (uint32_t code = 258; code < next_code_; ++code) table_[key_of_[code]] = 0;
        width_ = 9;
        next_code_ = 258;
        width_limit_ = 512;
    }

    void emit(uint32_t code) {
        bit_buffer_ = bit_buffer_ << width_ | code;
        pending_bits_ += width_;
        while (pending_bits_ >= 8) {
            pending_bits_ -= 8;
            *at_++ = static_cast<uint8_t>(bit_buffer_ >> pending_bits_);
        }
    }

    uint16_t* const table_;
    uint32_t key_of_[4096] = {};
    std::vector<uint8_t> codes_;  // the current strip's code bytes
    uint8_t* at_ = nullptr;
    int width_ = 9;
    uint32_t bit_buffer_ = 0;
    int pending_bits_ = 0;
    uint32_t next_code_ = 258;
    uint32_t width_limit_ = 512;
    uint32_t prefix_ = kNone;
};

void TiffLzwState::put(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    if (prefix_ == kNone && count > 0) prefix_ = bytes[i++];
    uint32_t prefix = prefix_;
    for (; i < count; ++i) {
        const uint32_t b = bytes[i];
        const uint32_t key = prefix << 8 | b;
        if (uint32_t code = table_[key]) {
            prefix = code;
            continue;
        }
        emit(prefix);
        if (next_code_ == 4094) {
            emit(256);
            clear_table();
        } else {
            table_[key] = static_cast<uint16_t>(next_code_);
            key_of_[next_code_] = key;
            if (++next_code_ == width_limit_) {
                ++width_;
                width_limit_ *= 2;
            }
        }
        prefix = b;
    }
    prefix_ = prefix;
}

// The bytes of one row: samples in pixel order (the planes of a pixel in turn), 8 bits one
// byte, 16 bits two and 32 bits four (lowest first), other depths packed most significant bit
// first with the row's last byte padded by zero bits. Samples are masked to their bits.
template <class Sample>
void pack_row(const std::vector<const Sample*>& planes, int32_t width, int32_t bits,
              uint8_t* out) {
    const size_t p = planes.size();
    const size_t n = size_t(width);
    if (p == 1 && bits == 8) {
        const Sample* row = planes[0];
        for (size_t x = 0; x < n; ++x) out[x] = static_cast<uint8_t>(row[x]);
        return;
    }
    if (p == 1 && bits == 16) {
        const Sample* row = planes[0];
        if (sizeof(Sample) == 2 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            std::memcpy(out, row, 2 * n);  // already little-endian in memory
        } else {
            for (size_t x = 0; x < n; ++x) {
                out[2 * x] = static_cast<uint8_t>(row[x]);
                out[2 * x + 1] = static_cast<uint8_t>(uint32_t(row[x]) >> 8);
            }
        }
        return;
    }
    if (bits == 8 || bits == 16 || bits == 32) {
        const size_t bytes = size_t(bits) / 8;
        for (size_t c = 0; c < p; ++c) {
            const Sample* row = planes[c];
            uint8_t* to = out + c * bytes;
            for (size_t x = 0; x < n; ++x, to += p * bytes) {
                const uint32_t v = row[x];
                to[0] = static_cast<uint8_t>(v);
                if (bytes > 1) to[1] = static_cast<uint8_t>(v >> 8);
                if (bytes > 2) to[2] = to[3] = 0;
            }
        }
        return;
    }
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    uint64_t buffer = 0;
    int held = 0;
    for (size_t x = 0; x < n; ++x)
        for (size_t c = 0; c < p; ++c) {
            buffer = buffer << bits | (planes[c][x] & mask);
            held += bits;
            while (held >= 8) {
                held -= 8;
                *out++ = static_cast<uint8_t>(buffer >> held);
            }
        }
    if (held > 0) *out++ = static_cast<uint8_t>(buffer << (8 - held));
}

// The strips of an LZW image: rows of rb bytes, rs rows per strip, n strips; file row r is
// row r / repeat of the planes.
struct StripLayout {
    int32_t width, height, bits;
    uint64_t rb, rs, n;
    int32_t repeat;
};

// Encodes the rows of one strip into `lzw` (ended by the caller); row_bytes holds one row.
void encode_strip(const std::vector<const ImageRows*>& planes, const StripLayout& layout,
                  uint64_t strip, TiffLzwState& lzw, std::vector<uint8_t>& row_bytes) {
    std::vector<const uint16_t*> row_planes(planes.size());
    const uint64_t first = strip * layout.rs;
    const uint64_t last = std::min<uint64_t>(first + layout.rs, uint64_t(layout.height));
    lzw.start_strip();
    for (uint64_t r = first; r < last; ++r) {
        const int32_t stored = int32_t(r / uint64_t(layout.repeat));
        for (size_t c = 0; c < planes.size(); ++c) row_planes[c] = planes[c]->row(stored);
        pack_row(row_planes, layout.width, layout.bits, row_bytes.data());
        lzw.put(row_bytes.data(), row_bytes.size());
    }
}

// Images of at least this many row bytes are encoded on worker threads, in batches of strips
// written in order as each batch is done; the bytes are those of the serial encoder.
constexpr uint64_t kParallelBytes = uint64_t{4} << 20;
constexpr uint64_t kBatchStrips = 256;

// Encodes all strips on the worker threads and hands each to place(strip, count, bytes, size)
// in strip order, on the calling thread; returns false (nothing done) for small images or when
// the workers are busy with another file (a writer called from several threads at once).
template <class Place>
bool encode_strips_in_parallel(const std::vector<const ImageRows*>& planes,
                               const StripLayout& layout, Place& place) {
    if (layout.rb * uint64_t(layout.height) < kParallelBytes || layout.n < 8) return false;
    static std::mutex busy;
    std::unique_lock<std::mutex> lock(busy, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    static WorkerPool pool;
    if (pool.size() < 2) return false;
    struct Encoded {
        uint32_t count = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Encoded> batch(static_cast<size_t>(std::min(kBatchStrips, layout.n)));
    for (uint64_t first = 0; first < layout.n; first += batch.size()) {
        const uint64_t strips = std::min<uint64_t>(batch.size(), layout.n - first);
        pool.run(int64_t(strips), [&](int64_t k, unsigned) {
            // Made on this thread, so that it uses this thread's string table.
            TiffLzwState lzw(static_cast<size_t>(layout.rb * layout.rs));
            std::vector<uint8_t> row_bytes(layout.rb);
            encode_strip(planes, layout, first + uint64_t(k), lzw, row_bytes);
            Encoded& out = batch[size_t(k)];
            out.count = lzw.end_strip();
            out.bytes.assign(lzw.strip_bytes(), lzw.strip_bytes() + lzw.strip_size());
        });
        for (uint64_t k = 0; k < strips; ++k)
            place(first + k, batch[k].count, batch[k].bytes.data(), batch[k].bytes.size());
    }
    return true;
}

enum class Kind { grey, palette, rgb };

// Every offset of a TIFF file is a 32-bit number.
constexpr uint64_t kLargestOffset = 0xFFFFFFFFull;

void write_lzw(const std::string& path, int32_t width, int32_t height, int32_t bits, Kind kind,
               const std::vector<const ImageRows*>& planes, const ColorMap* map,
               const Description& description, int32_t repeat = 1) {
    const uint32_t p = static_cast<uint32_t>(planes.size());
    const uint64_t rb = (uint64_t(bits) * p * uint64_t(width) + 7) / 8;
    const uint64_t rs = rb > 8192 ? 1 : 8192 / rb;
    const uint64_t n = (uint64_t(height) + rs - 1) / rs;
    const std::string stored = stored_description(description);
    const uint64_t d = stored.size();

    // The file is written in one pass; only the IFD offset at byte 4 is patched at the end.
    OutputFile file(path);
    Bytes head{'I', 'I', 42, 0, 0, 0, 0, 0};
    if (d > 4) {
        head.insert(head.end(), stored.begin(), stored.end());
        if (d & 1) head.push_back(0);
    }
    file.write(head);
    const uint64_t s_offset = head.size();

    StripLayout layout{width, height, bits, rb, rs, n, repeat};
    std::vector<uint32_t> counts(n);
    std::vector<uint64_t> offsets(n);
    uint64_t end = s_offset;
    // Strips are placed one after another, each at an even offset.
    auto place = [&](uint64_t strip, uint32_t count, const uint8_t* bytes, size_t size) {
        offsets[strip] = end;
        counts[strip] = count;
        file.write(bytes, size);
        end += count + (count & 1);
        if (end > kLargestOffset) fatal_error_at(path, "file not stored.");
    };
    if (!encode_strips_in_parallel(planes, layout, place)) {
        TiffLzwState lzw(static_cast<size_t>(rb * rs));
        std::vector<uint8_t> row_bytes(rb);
        for (uint64_t strip = 0; strip < n; ++strip) {
            encode_strip(planes, layout, strip, lzw, row_bytes);
            const uint32_t count = lzw.end_strip();
            place(strip, count, lzw.strip_bytes(), lzw.strip_size());
        }
    }

    Bytes tail;
    const uint64_t a_offset = end;
    if (n > 1) {
        for (uint64_t offset : offsets) put32(tail, offset);
        for (uint32_t count : counts) put32(tail, count);
    }
    const uint64_t m_offset = end + tail.size();
    if (kind == Kind::palette) {
        for (const auto* table : {&map->red, &map->green, &map->blue})
            for (uint64_t i = 0; i < (uint64_t{1} << bits); ++i) put16(tail, (*table)[i]);
    }
    const uint64_t b_offset = end + tail.size();
    if (kind == Kind::rgb)
        for (int i = 0; i < 3; ++i) put16(tail, uint32_t(bits));
    const uint64_t i_offset = end + tail.size();

    std::vector<IfdEntry> entries;
    entries.push_back(size_entry(256, width));
    entries.push_back(size_entry(257, height));
    entries.push_back(kind == Kind::rgb ? offset_entry(258, 3, 3, b_offset)
                                        : short_entry(258, 1, uint32_t(bits)));
    entries.push_back(short_entry(259, 1, 5));
    uint32_t photometric = kind == Kind::palette ? 3 : kind == Kind::rgb ? 2 : (bits == 1 ? 0 : 1);
    entries.push_back(short_entry(262, 1, photometric));
    if (description) entries.push_back(description_entry(stored, 8));
    entries.push_back(long_entry(273, uint32_t(n), n == 1 ? s_offset : a_offset));
    entries.push_back(short_entry(277, 1, p));
    entries.push_back(long_entry(278, 1, rs));
    entries.push_back(long_entry(279, uint32_t(n), n == 1 ? counts[0] : a_offset + 4 * n));
    entries.push_back(short_entry(284, 1, 1));
    if (kind == Kind::palette) entries.push_back(offset_entry(320, 3, uint32_t(3u << bits), m_offset));
    put_ifd(tail, entries);
    if (end + tail.size() > kLargestOffset) fatal_error_at(path, "file not stored.");
    file.write(tail);
    Bytes ifd_offset;
    put32(ifd_offset, i_offset);
    file.overwrite(4, ifd_offset.data(), ifd_offset.size());
    file.commit();
}

template <class Sample>
void write_uncompressed(const std::string& path, int32_t width, int32_t height, int32_t bits,
                        const std::vector<const Raster<Sample>*>& planes,
                        const Description& description) {
    if (bits != 8 && bits != 16 && bits != 32) fatal_error_at(path, "bad bits per sample.");
    if (width < 1 || height < 1) fatal_error_at(path, "bad image size.");
    const uint32_t p = static_cast<uint32_t>(planes.size());
    const uint64_t row_size = uint64_t(width) * (bits / 8) * p;
    const uint64_t n = row_size * uint64_t(height);
    const std::string stored = stored_description(description);
    const uint64_t d = stored.size();
    const uint64_t ifd_end = 8 + n + 2 + 12 * (description ? 11 : 10) + 4;
    if (ifd_end + (d > 4 ? d : 0) > 0xFFFFFFFFull) fatal_error_at(path, "file not stored.");

    OutputFile file(path);
    Bytes head{'I', 'I', 42, 0};
    put32(head, 8 + n);
    file.write(head);
    std::vector<uint8_t> row(row_size);
    std::vector<const Sample*> row_planes(p);
    for (int32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < p; ++c) row_planes[c] = planes[c]->row(r);
        pack_row(row_planes, width, bits, row.data());
        file.write(row.data(), row.size());
    }
    std::vector<IfdEntry> entries{long_entry(256, 1, uint32_t(width)),
                                  long_entry(257, 1, uint32_t(height)),
                                  short_entry(258, 1, uint32_t(bits)),
                                  short_entry(259, 1, 1),
                                  short_entry(262, 1, p == 3 ? 2 : 1)};
    if (description) entries.push_back(description_entry(stored, n + 146));
    entries.push_back(long_entry(273, 1, 8));
    entries.push_back(short_entry(277, 1, p));
    entries.push_back(long_entry(278, 1, uint32_t(height)));
    entries.push_back(long_entry(279, 1, n));
    entries.push_back(short_entry(284, 1, 1));
    Bytes tail;
    put_ifd(tail, entries);
    if (d > 4) tail.insert(tail.end(), stored.begin(), stored.end());
    file.write(tail);
    file.commit();
}

}  // namespace

void write_tiff(const std::string& path, int32_t width, int32_t height, int32_t bits,
                const ImageRows& rows, const Description& description) {
    check_arguments(path, width, height, bits, 32);
    write_lzw(path, width, height, bits, Kind::grey, {&rows}, nullptr, description);
}

void write_tiff_palette(const std::string& path, int32_t width, int32_t height, int32_t bits,
                        const ColorMap& map, const ImageRows& rows,
                        const Description& description) {
    check_arguments(path, width, height, bits, 16);
    const size_t entries = size_t{1} << bits;
    if (map.red.size() < entries || map.green.size() < entries || map.blue.size() < entries)
        fatal_error_at(path, "bad colour map.");
    write_lzw(path, width, height, bits, Kind::palette, {&rows}, &map, description);
}

void write_tiff_rgb(const std::string& path, int32_t width, int32_t height, int32_t bits,
                    const ImageRows& red, const ImageRows& green, const ImageRows& blue,
                    const Description& description) {
    check_arguments(path, width, height, bits, 32);
    write_lzw(path, width, height, bits, Kind::rgb, {&red, &green, &blue}, nullptr, description);
}

void write_tiff_uncompressed(const std::string& path, int32_t width, int32_t height,
                             int32_t bits, const ImageRows& rows,
                             const Description& description) {
    write_uncompressed<uint16_t>(path, width, height, bits, {&rows}, description);
}

void write_tiff_uncompressed_rgb(const std::string& path, int32_t width, int32_t height,
                                 int32_t bits, const ImageRows& red, const ImageRows& green,
                                 const ImageRows& blue, const Description& description) {
    write_uncompressed<uint16_t>(path, width, height, bits, {&red, &green, &blue}, description);
}

void write_tiff_uncompressed_u8(const std::string& path, int32_t width, int32_t height,
                                int32_t bits, const ImageRows8& rows,
                                const Description& description) {
    write_uncompressed<uint8_t>(path, width, height, bits, {&rows}, description);
}

void write_tiff_uncompressed_rgb_u8(const std::string& path, int32_t width, int32_t height,
                                    int32_t bits, const ImageRows8& red,
                                    const ImageRows8& green, const ImageRows8& blue,
                                    const Description& description) {
    write_uncompressed<uint8_t>(path, width, height, bits, {&red, &green, &blue}, description);
}

namespace {

// The planes of a repeated-row image must hold height / repeat rows of width samples.
void check_repeated(const std::string& path, int32_t width, int32_t height, int32_t repeat,
                    const std::vector<const ImageRows*>& planes) {
    for (const ImageRows* plane : planes)
        if (repeat < 1 || plane->width() != width || int64_t(plane->height()) * repeat != height)
            fatal_error_at(path, "bad image size.");
}

}  // namespace

void write_tiff_repeated(const std::string& path, int32_t width, int32_t height, int32_t bits,
                         const ImageRows& rows, int32_t repeat) {
    check_arguments(path, width, height, bits, 32);
    check_repeated(path, width, height, repeat, {&rows});
    write_lzw(path, width, height, bits, Kind::grey, {&rows}, nullptr, std::nullopt, repeat);
}

void write_tiff_rgb_repeated(const std::string& path, int32_t width, int32_t height,
                             int32_t bits, const ImageRows& red, const ImageRows& green,
                             const ImageRows& blue, int32_t repeat) {
    check_arguments(path, width, height, bits, 32);
    check_repeated(path, width, height, repeat, {&red, &green, &blue});
    write_lzw(path, width, height, bits, Kind::rgb, {&red, &green, &blue}, nullptr, std::nullopt,
              repeat);
}
