/*
 * Turns each RGB view into one Motion-JPEG chunk and appends the chunks in pairs to an AVI file.
 * Compression runs libjpeg twice into memory, once for the tables and once for the image, and
 * joins the two streams behind an AVI1 marker; it uses no writer state, so it can run apart from
 * the file. The writer stores a header with zero sizes first and then counts frames and chunk
 * bytes as pairs arrive. The close derives the index and the open header fields from these counts,
 * so it must come last.
 */
#include "avi_stereo_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "error/error.h"

namespace {

// The length of what avi_header builds: 88 bytes through the main header, 124 for each of the two
// stream lists and 12 to open the movi list. The fixed offsets in close rest on the same layout,
// so a field added to the header moves them too.
constexpr uint32_t kHeaderBytes = 348;
constexpr size_t kGrowStep = 4096;

// RIFF numbers are little-endian: 348 (0x15C) becomes 5C 01 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_id(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }
// JPEG marker segments are big-endian, unlike the RIFF fields around them.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_be16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The stream list of one video stream (both streams have the same one).
void put_stream_list(std::vector<uint8_t>& out, uint32_t w, uint32_t h, uint32_t scale,
                     uint32_t rate) {
    put_id(out, "LIST");
    // The bytes after this field: 4 for "strl", 8 + 56 for the stream header and 8 + 40 for the
    // format.
    put32(out, 116);
    put_id(out, "strl");
    put_id(out, "strh");
    put32(out, 56);
    put_id(out, "vids");
    put_id(out, "mjpg");
    put32(out, 0);      // flags
    put16(out, 0);      // priority
    put16(out, 0);      // language
    put32(out, 0);      // initial frames
    put32(out, scale);
    put32(out, rate);
    put32(out, 0);      // start
    put32(out, 0);      // length, set at the close
    put32(out, 3 * w * h);
    put32(out, 10000);  // quality
    put32(out, 0);      // sample size
    put16(out, 0);
    put16(out, 0);
    put16(out, w);
    put16(out, h);
    put_id(out, "strf");
    put32(out, 40);
    put32(out, 40);
    put32(out, w);
    put32(out, h);
    put16(out, 1);   // planes
    put16(out, 24);  // bits per pixel
    put_id(out, "MJPG");
    put32(out, 3 * w * h);
    out.insert(out.end(), 16, 0);
}

std::vector<uint8_t> avi_header(uint32_t w, uint32_t h, double fps) {
    // The frame rate is rate / scale, and one of the two stays at 1000000 to keep precision: 25
    // fps gives scale 40000, while 0.5 fps gives rate 500000.
    uint32_t scale = 1000000, rate = 1000000;
    if (fps >= 1) scale = static_cast<uint32_t>(1000000 / fps + 0.5);
    else rate = static_cast<uint32_t>(1000000 * fps + 0.5);
    std::vector<uint8_t> out;
    put_id(out, "RIFF");
    put32(out, 0);  // file size - 8, set at the close
    put_id(out, "AVI ");
    put_id(out, "LIST");
    // 4 for "hdrl", 8 + 56 for the main header and 2 * 124 for the stream lists.
    put32(out, 316);
    put_id(out, "hdrl");
    put_id(out, "avih");
    put32(out, 56);
    put32(out, static_cast<uint32_t>(1000000 / fps));
    put32(out, static_cast<uint32_t>(3.0 * w * h * fps));
    put32(out, 0);
    put32(out, 16);  // the file has an index
    put32(out, 0);   // total frames, set at the close
    put32(out, 0);
    put32(out, 2);   // streams
    put32(out, 3 * w * h);
    put32(out, w);
    put32(out, h);
    out.insert(out.end(), 16, 0);
    put_stream_list(out, w, h, scale, rate);
    put_stream_list(out, w, h, scale, rate);
    put_id(out, "LIST");
    put32(out, 0);  // movi size, set at the close
    put_id(out, "movi");
    return out;
}

// libjpeg's failures end the program with the library's own message.
[[noreturn]] void jpeg_failure(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    fatal_error(message);
}

// A libjpeg destination that collects the compressed stream in a growing memory buffer.
class MemoryDestination {
public:
    explicit MemoryDestination(j_compress_ptr cinfo) : cinfo_(cinfo) {
        // The record points back to this object, which is why copying is deleted: a copy's record
        // would still lead the callbacks to the original.
        record_.owner = this;
        record_.manager.init_destination = [](j_compress_ptr c) { owner(c).grow(0); };
        record_.manager.empty_output_buffer = [](j_compress_ptr c) -> boolean {
            MemoryDestination& d = owner(c);
            // libjpeg calls this only when no byte is free, so the vector's size is the number of
            // bytes used.
            d.grow(d.bytes_.size());  // the whole buffer is full
            return TRUE;
        };
        record_.manager.term_destination = [](j_compress_ptr c) {
            MemoryDestination& d = owner(c);
            // Cuts off the unused tail: a stream of 5000 bytes has grown the buffer to 8192, of
            // which 3192 are still free.
            d.bytes_.resize(d.bytes_.size() - d.record_.manager.free_in_buffer);
        };
    }
    MemoryDestination(const MemoryDestination&) = delete;
    MemoryDestination& operator=(const MemoryDestination&) = delete;

    // Lets the compressor write a new stream into an empty buffer.
    void restart() {
        bytes_.clear();
        cinfo_->dest = &record_.manager;
    }

    // The stream written since the last restart.
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    // The library's record first, so that its pointer is the record's.
    struct Record {
        jpeg_destination_mgr manager{};
        MemoryDestination* owner = nullptr;
    };

    static MemoryDestination& owner(j_compress_ptr c) {
        return *reinterpret_cast<Record*>(c->dest)->owner;
    }

    // Keeps the first `used` bytes and adds kGrowStep free bytes after them.
    void grow(size_t used) {
        // No C++ exception may pass through libjpeg's C frames, so a failed allocation becomes a
        // libjpeg error, which ends in jpeg_failure.
        try {
            bytes_.resize(used + kGrowStep);
        } catch (const std::exception&) {
            ERREXIT1(cinfo_, JERR_OUT_OF_MEMORY, 10);
        }
        // The resize may have moved the buffer, so the library's pointer is set anew each time.
        record_.manager.next_output_byte = bytes_.data() + used;
        record_.manager.free_in_buffer = kGrowStep;
    }

    j_compress_ptr cinfo_;
    Record record_;
    std::vector<uint8_t> bytes_;
};

// A compressor that lives for one image; destroyed on every way out.
struct Compressor {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;

    Compressor() : cinfo(), errors() {
        // The error manager must be in place before the create call, which already reports
        // failures through it.
        cinfo.err = jpeg_std_error(&errors);
        errors.error_exit = jpeg_failure;
        jpeg_create_compress(&cinfo);
    }
    ~Compressor() { jpeg_destroy_compress(&cinfo); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// The bytes of each sample value 0..2^bits - 1 (held at 255 above, for images a hook wrote
// with more bits than the frame has).
std::vector<uint8_t> byte_table(int32_t bits) {
    // One entry for every uint16_t value, so the pixel loop can index with any sample without a
    // range check.
    std::vector<uint8_t> table(65536);
    double top = std::ldexp(1.0, bits) - 1;
    for (uint32_t v = 0; v < table.size(); ++v) {
        // Rounds to nearest: with 12 bits, 2048 * 255 / 4095 + 0.5 is 128.03 and gives 128. The
        // product stays below 2^32 even for v = 65535.
        double b = static_cast<int32_t>(v * 255 / top + 0.5);
        table[v] = static_cast<uint8_t>(b > 255 ? 255 : b);
    }
    return table;
}

// Calls `visit(body, length)` for the quantisation-table segments of a JPEG stream.
template <class Visit>
void for_each_quant_table(const std::vector<uint8_t>& s, Visit visit) {
    if (s.size() <= 4) return;
    // Starts behind the two-byte start marker. A segment's length counts its own two bytes but not
    // the marker's, hence the body at i + 4 and the step of length + 2. This walk suits a
    // tables-only stream; it does not handle entropy-coded data.
    for (size_t i = 2; i + 3 < s.size();) {
        size_t length = (static_cast<size_t>(s[i + 2]) << 8) | s[i + 3];
        if (length < 2 || i + 2 + length > s.size()) break;
        if (s[i + 1] == 0xDB) visit(s.data() + i + 4, length - 2);
        i += length + 2;
        // Only the two-byte end marker is left, which has no length field.
        if (i >= s.size() - 2) break;
    }
}

}  // namespace

std::vector<uint8_t> mjpeg_chunk_data(int32_t bits, const RgbPlanes& view, int quality) {
    uint32_t w = static_cast<uint32_t>(view.red.width());
    uint32_t h = static_cast<uint32_t>(view.red.height());
    Compressor comp;
    j_compress_ptr cinfo = &comp.cinfo;
    cinfo->image_width = w;
    cinfo->image_height = h;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before; the calls after it
    // override single defaults.
    jpeg_set_defaults(cinfo);
    cinfo->write_JFIF_header = FALSE;
    jpeg_set_quality(cinfo, quality, TRUE);

    MemoryDestination dest(cinfo);
    dest.restart();
    // Writes a stream of tables alone and marks them as sent. The FALSE given to
    // jpeg_start_compress keeps those marks, so the image stream below carries neither
    // quantisation nor Huffman tables.
    jpeg_write_tables(cinfo);
    std::vector<uint8_t> tables = dest.take();

    dest.restart();
    jpeg_start_compress(cinfo, FALSE);
    std::vector<uint8_t> to_byte, row;
    try {
        to_byte = byte_table(bits);
        row.resize(3 * static_cast<size_t>(w));
    } catch (const std::bad_alloc&) {
        fatal_error("JPEG scanline memory allocation error.");
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint16_t* r = view.red.row(static_cast<int32_t>(y));
        const uint16_t* g = view.green.row(static_cast<int32_t>(y));
        const uint16_t* b = view.blue.row(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < w; ++x) {
            row[3 * x] = to_byte[r[x]];
            row[3 * x + 1] = to_byte[g[x]];
            row[3 * x + 2] = to_byte[b[x]];
        }
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_write_scanlines(cinfo, rows, 1) != 1) fatal_error("JPEG scanline data write error.");
    }
    jpeg_finish_compress(cinfo);
    const std::vector<uint8_t> image = dest.take();
    if (image.size() < 2) fatal_error("JPEG scanline data write error.");

    size_t q = 0;
    for_each_quant_table(tables, [&q](const uint8_t*, size_t n) { q += n; });
    // The 28 added bytes are 18 for the AVI1 segment, 6 for the restart interval and 4 for the
    // marker and length of the table segment. With two tables of 65 bytes, q is 130, and an image
    // of 1001 bytes gives 1159, padded to 1160.
    uint64_t unpadded = image.size() + q + 28;
    uint64_t padded = (unpadded + 3) & ~uint64_t{3};
    if (padded > std::numeric_limits<uint32_t>::max() || q + 2 > 0xFFFF)
        fatal_error("AVI file too large.");

    std::vector<uint8_t> data;
    data.reserve(padded);
    // The start marker must stay first, so the new segments go between it and the rest of the
    // image.
    data.insert(data.end(), image.begin(), image.begin() + 2);
    const uint8_t app0[10] = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 0, 0};
    data.insert(data.end(), app0, app0 + 10);
    put_be32(data, static_cast<uint32_t>(padded));
    put_be32(data, static_cast<uint32_t>(unpadded));
    // An interval of zero means that the scan has no restart markers.
    const uint8_t restart[6] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00};
    data.insert(data.end(), restart, restart + 6);
    data.push_back(0xFF);
    data.push_back(0xDB);
    put_be16(data, static_cast<uint32_t>(q + 2));
    // Several table segments become one: their bodies follow each other under the single length q
    // + 2.
    for_each_quant_table(tables, [&data](const uint8_t* body, size_t n) {
        data.insert(data.end(), body, body + n);
    });
    data.insert(data.end(), image.begin() + 2, image.end());
    data.resize(padded, 0);
    return data;
}

AviStereoWriter::AviStereoWriter(const std::string& path, uint32_t width, uint32_t height,
                                 int quality, double fps)
    : file_(path, "AVI file not open."), quality_(quality) {
    file_.set_failure_message(path + " : file not stored.");
    // The stream header holds width and height in 16 bits and the raw image size in 32.
    if (width > 0xFFFF || height > 0xFFFF || 3ull * width * height > 0xFFFFFFFFull)
        fatal_error("AVI image size too large.");
    std::vector<uint8_t> header = avi_header(width, height, fps);
    file_.write(header);
}

void AviStereoWriter::write_chunk(const char* id, const std::vector<uint8_t>& data) {
    // The RIFF size 348 + 48 n + S must stay within 32 bits, n counting the frame in hand.
    uint64_t riff_size = kHeaderBytes + 48 * frames_ + chunk_bytes_ + data.size();
    // Each frame adds 48 bytes besides its data: two chunk heads of 8 and two index entries of 16.
    // No pad byte is written here, so the data must have an even length, as mjpeg_chunk_data's
    // padding ensures.
    if (riff_size > std::numeric_limits<uint32_t>::max()) fatal_error("AVI file too large.");
    std::vector<uint8_t> head;
    put_id(head, id);
    put32(head, static_cast<uint32_t>(data.size()));
    file_.write(head);
    file_.write(data);
    chunk_bytes_ += data.size();
    try {
        sizes_.push_back(static_cast<uint32_t>(data.size()));
    } catch (const std::bad_alloc&) {
        fatal_error("JPEG size list memory allocation error.");
    }
}

void AviStereoWriter::write_frames(int32_t bits, const RgbPlanes& first, const RgbPlanes& second) {
    write_frame_chunks(mjpeg_chunk_data(bits, first, quality_),
                       mjpeg_chunk_data(bits, second, quality_));
}

void AviStereoWriter::write_frame_chunks(const std::vector<uint8_t>& first,
                                         const std::vector<uint8_t>& second) {
    // Counted before the chunks are written, because the size check in write_chunk includes this
    // frame's 48 bytes.
    ++frames_;
    write_chunk("00dc", first);
    write_chunk("01dc", second);
}

void AviStereoWriter::close() {
    std::vector<uint8_t> index;
    put_id(index, "idx1");
    put32(index, static_cast<uint32_t>(32 * frames_));
    // Offsets count from the "movi" identifier, so the first chunk lies at 4. Chunks of 1160 and
    // 1200 bytes get 4 and 4 + 1168 = 1172.
    uint64_t offset = 4;
    for (size_t k = 0; k < sizes_.size(); ++k) {
        put_id(index, k % 2 ? "01dc" : "00dc");
        put32(index, 16);  // key frame
        put32(index, static_cast<uint32_t>(offset));
        put32(index, sizes_[k]);
        offset += sizes_[k] + 8;
    }
    file_.write(index);
    // Fills the zero fields of the header by absolute file position. One frame with chunks of 1160
    // and 1200 bytes gives a RIFF size of 348 + 48 + 2360 = 2756 and a movi size of 4 + 16 + 2360
    // = 2380. The main header's total counts the chunks of both streams, each stream's length only
    // its own.
    auto set = [this](uint64_t at, uint64_t value) {
        std::vector<uint8_t> bytes;
        put32(bytes, static_cast<uint32_t>(value));
        file_.overwrite(at, bytes.data(), bytes.size());
    };
    set(4, kHeaderBytes + 48 * frames_ + chunk_bytes_);
    set(48, 2 * frames_);
    set(140, frames_);
    set(264, frames_);
    set(340, 4 + 16 * frames_ + chunk_bytes_);
    file_.commit();
}
