// Camera images ("HiPic" .img): a 64-byte header ("IM", comment length, width, height, x and
// y offset, file type 2, 50 reserved bytes; 16-bit numbers little-endian), the comment, then
// width x height little-endian 16-bit pixels from the top row down. Each program checks the
// header in its own order and words; these are the pieces they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_handle.h"

// A camera image being read: a named file or the standard input, byte by byte.
class CamStream {
public:
    // Opens `path` for binary reading; an unopened stream tests false.
    static CamStream open(const std::string& path);
    static CamStream standard_input();

    CamStream(CamStream&& other) noexcept;
    CamStream& operator=(CamStream&&) = delete;

    explicit operator bool() const { return file_ != nullptr; }

    // The next byte, or -1 at the end of the input.
    int get() { return std::getc(file_); }
    // A little-endian 16-bit number, or -1 when either byte is missing.
    int32_t get_u16();
    // Skips n bytes by reading them (works on pipes); false when the input ended first.
    bool skip_by_reading(uint64_t n);
    // Skips n bytes forward by seeking.
    void skip_by_seeking(uint64_t n);
    // Reads up to n bytes; returns how many were read.
    size_t read(void* out, size_t n) { return std::fread(out, 1, n, file_); }
    // Bytes left from the current position to the end of a regular file; -1 for other inputs.
    int64_t bytes_left();

    std::FILE* file() { return file_; }

private:
    CamStream(std::FILE* file, FileHandle owner) : file_(file), owner_(std::move(owner)) {}
    std::FILE* file_;   // the stream read: the owned file, or the standard input
    FileHandle owner_;  // closes the file; null for the standard input
};

// The 64 header bytes a writer emits: "IM", the low 16 bits of the comment length, width and
// height, zero x and y offset, file type 2, 50 zero bytes.
std::vector<uint8_t> make_img_header(uint32_t comment_length, uint32_t width, uint32_t height);

// Reads `count` little-endian 16-bit pixels; false when the input ends first. Storage grows
// with the data actually read, so a header claiming a huge image costs no memory up front.
bool read_img_pixels(CamStream& in, uint64_t count, std::vector<uint16_t>& pixels);

// Reads up to `count` little-endian 16-bit values into `out` (host order); returns how many
// complete values were read, less than `count` only when the input ended first.
size_t read_img_values(CamStream& in, uint16_t* out, size_t count);

// Whether the input can still hold `count` pixels: false only for a regular file too short
// for them (other inputs cannot tell before reading).
bool img_data_fits(CamStream& in, uint64_t count);

// Appends `count` pixels as little-endian 16-bit values.
void append_img_pixels(const uint16_t* pixels, size_t count, std::vector<uint8_t>& out);

// The two message styles of read_img_header: A "<path> : <message>." with "file not found",
// reading every skipped byte; B "<path> : <message>" with "file not open.", seeking.
enum class CamHeaderStyle { a, b };

// Opens a camera image and checks its header; returns the stream at the first pixel. With
// `first` the image's size is stored in width and height, else it must equal them.
CamStream read_img_header(const std::string& path, int32_t& width, int32_t& height, bool first,
                          CamHeaderStyle style);
