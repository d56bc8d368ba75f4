/*
 * Encodes and decodes the camera image layout byte by byte, so that only read_img_values depends
 * on the host's byte order. Everything read moves the one file position of a CamStream, so header,
 * comment and pixels must be taken in that order. read_img_header leaves the stream at the first
 * pixel, from where read_img_pixels takes a whole image or read_img_values a row per call. For
 * output, the header bytes come first, the caller adds the comment, and append_img_pixels extends
 * the same buffer.
 */
#include "cam_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "error/error.h"

CamStream CamStream::open(const std::string& path) {
    FileHandle file = open_file(path, "rb");
    // Taken before the move: within one call the handle could be emptied before get() ran.
    std::FILE* stream = file.get();
    return CamStream(stream, std::move(file));
}

CamStream CamStream::standard_input() { return CamStream(stdin, nullptr); }

CamStream::CamStream(CamStream&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), owner_(std::move(other.owner_)) {}

int32_t CamStream::get_u16() {
    int low = get();
    if (low < 0) return -1;
    int high = get();
    if (high < 0) return -1;
    // Bytes 0x34 0x12 give 0x1234; values stay within 0 .. 65535, so -1 is unambiguous.
    return low | high << 8;
}

bool CamStream::skip_by_reading(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        if (get() < 0) return false;
    return true;
}

// Seeking past the end of a regular file succeeds, so a short file shows only at a later read.
void CamStream::skip_by_seeking(uint64_t n) { fseeko(file_, static_cast<off_t>(n), SEEK_CUR); }

int64_t CamStream::bytes_left() {
    struct stat info;
    if (fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    off_t at = ftello(file_);
    if (at < 0) return -1;
    // A seek may have left the position beyond the end; that counts as 0, since a negative result
    // means unknown.
    return at < info.st_size ? int64_t(info.st_size - at) : 0;
}

std::vector<uint8_t> make_img_header(uint32_t comment_length, uint32_t width, uint32_t height) {
    std::vector<uint8_t> header(64, 0);
    header[0] = 0x49;
    header[1] = 0x4D;
    const uint32_t fields[3] = {comment_length, width, height};
    for (int i = 0; i < 3; ++i) {
        header[2 + 2 * i] = static_cast<uint8_t>(fields[i]);
        header[3 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
    }
    header[12] = 2;
    return header;
}

bool read_img_pixels(CamStream& in, uint64_t count, std::vector<uint16_t>& pixels) {
    pixels.clear();
    int64_t left = in.bytes_left();
    // Halving the bytes left, rather than doubling count, cannot overflow.
    if (left >= 0 && uint64_t(left) / 2 >= count) pixels.reserve(count);
    std::vector<uint8_t> chunk(1 << 16);
    while (pixels.size() < count) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size() / 2, count - pixels.size()));
        size_t got = in.read(chunk.data(), 2 * want);
        for (size_t i = 0; i + 1 < got; i += 2)
            pixels.push_back(static_cast<uint16_t>(chunk[i] | chunk[i + 1] << 8));
        if (got < 2 * want) return false;
    }
    return true;
}

size_t read_img_values(CamStream& in, uint16_t* out, size_t count) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
    const size_t got = in.read(bytes, 2 * count) / 2;
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
        // Works in place because value i occupies exactly bytes 2i and 2i + 1, both read before
        // the store.
        for (size_t i = 0; i < got; ++i)
            out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return got;
}

bool img_data_fits(CamStream& in, uint64_t count) {
    const int64_t left = in.bytes_left();
    return left < 0 || uint64_t(left) / 2 >= count;
}

void append_img_pixels(const uint16_t* pixels, size_t count, std::vector<uint8_t>& out) {
    size_t at = out.size();
    out.resize(at + 2 * count);
    for (size_t i = 0; i < count; ++i) {
        out[at + 2 * i] = static_cast<uint8_t>(pixels[i]);
        out[at + 2 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    }
}

CamStream read_img_header(const std::string& path, int32_t& width, int32_t& height, bool first,
                          CamHeaderStyle style) {
    const bool a = style == CamHeaderStyle::a;
    // Both styles print "<path> : <message>." for the checks; they differ on the open failure.
    auto fail = [&](const char* message) { fatal_error(format("%s : %s.", path.c_str(), message)); };
    CamStream in = CamStream::open(path);
    if (!in) fatal_error(a ? path + " : file not found." : path + " : file not open.");
    if (in.get() != 0x49 || in.get() != 0x4D) fail("bad magic number");
    int32_t comment_length = in.get_u16();
    if (comment_length < 0) fail("bad comment length");
    if (first) {
        width = in.get_u16();
        // After a bad width the height is not read; -1 makes the check below fail.
        height = width >= 1 ? in.get_u16() : -1;
        if (width < 1 || height < 1) fail("bad image size");
    } else {
        if (in.get_u16() != width || in.get_u16() != height) fail("image size not match");
    }
    if (a) {
        in.skip_by_reading(4);
    } else {
        in.skip_by_seeking(4);
    }
    if (in.get_u16() != 2) fail("bad image type");
    // 14 bytes are consumed by now, so 50 remain of the header: a 100-byte comment puts the first
    // pixel at byte 164.
    uint64_t rest = uint64_t(comment_length) + 50;
    if (a) {
        in.skip_by_reading(rest);
    } else {
        in.skip_by_seeking(rest);
    }
    return in;
}
