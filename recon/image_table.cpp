/*
 * Reads tables of paths and numbers, checking each listed image's header as soon as its line is
 * scanned, and loads rectangles of 16-bit pixels on request. A table runs through read_line,
 * scan_line and check_image, which passes the image's size and angle to take_size. The size and
 * the angle extremes live in the reader and carry over from table to table, so the tables of one
 * run must share one reader. The data offset that the check stores in an entry is what the pixel
 * readers later need to find the samples.
 */
#include "image_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "cam_image.h"
#include "error/error.h"
#include "platform/file_handle.h"
#include "text/numbers.h"

// Callers carry on after a test as if it had passed, so neither of the two calls may return.
void table_failure(const std::string& subject, const char* message) {
    if (subject.empty()) fatal_error(message);
    fatal_error_at(subject, message);
}

namespace {

constexpr size_t kLongestPath = 1023;

// The range from tab to carriage return also covers the CR of a CRLF line, which therefore ends a
// path instead of joining it.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next line of `in` without its newline (up to a NUL byte, as a C string holds it);
// false at the end of the input.
bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    // Set by a bare newline too, so an empty line counts as a line and differs from the end of
    // input.
    bool any = false;
    bool cut = false;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        // After a NUL the rest of the line is still consumed, so that the next call starts on a
        // fresh line.
        if (c == '\0') cut = true;
        if (!cut) line.push_back(static_cast<char>(c));
    }
    return any;
}

struct TableLine {
    std::string path;
    double angle = 0;
};

// A line scanned as "%s %lf": the first token and the number after it; nothing when either
// is missing or the path is longer than a path of a table may be.
std::optional<TableLine> scan_line(const std::string& line) {
    size_t at = 0;
    while (at < line.size() && is_white(line[at])) ++at;
    const size_t start = at;
    while (at < line.size() && !is_white(line[at])) ++at;
    // A path of 1024 characters gives nothing, which read_table takes as the end of the table, not
    // as a failure.
    if (at == start || at - start > kLongestPath) return std::nullopt;
    // When the line ends right after the path, this points at the string's closing NUL, so the
    // scan gets an empty text.
    const std::optional<double> angle = scan_real(line.c_str() + at);
    if (!angle) return std::nullopt;
    return TableLine{line.substr(start, at - start), *angle};
}

// Low byte first, then wrapped to signed: bytes FF FF give -1, and 40000 (bytes 40 9C) gives
// -25536.
int32_t signed16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

}  // namespace

void ImageTableReader::take_size(const std::string& path, int32_t width, int32_t height,
                                 double angle) {
    if (first_) {
        width_ = width;
        height_ = height;
        // Both extremes start from a real angle; starting from the fields' 0 would report a
        // smallest angle of 0 for a run of 10 and 20.
        smallest_ = largest_ = angle;
        first_ = false;
        return;
    }
    if (width != width_ || height != height_) table_failure(path, "image size not match.");
    smallest_ = std::min(smallest_, angle);
    largest_ = std::max(largest_, angle);
}

void ImageTableReader::check_image(ImageTableEntry& entry) {
    if (check_ != TableImageCheck::reconstruction) return check_image_bytes(entry);
    const std::string& path = entry.path;
    uint8_t header[14];
    size_t got = 0;
    {
        const FileHandle file = open_file(path, "rb");
        if (!file) table_failure(path, "image header read error.");
        got = std::fread(header, 1, sizeof header, file.get());
    }
    if (got < sizeof header) table_failure(path, "image header read error.");
    if (header[0] != 0x49 || header[1] != 0x4D) table_failure(path, "bad magic number.");
    // The comment length counts 0 .. 65535 bytes; the size and type fields are signed.
    const uint32_t comment_length = uint32_t(header[2] | header[3] << 8);
    const int32_t width = signed16(header + 4);
    const int32_t height = signed16(header + 6);
    // Later images need no range test, because take_size compares them with a first size that
    // passed this one.
    if (first_ && (width < 1 || height < 1)) table_failure(path, "bad image size.");
    take_size(path, width, height, entry.angle);
    if (signed16(header + 12) != 2) table_failure(path, "bad image type.");
    entry.data_offset = 64 + int64_t(comment_length);
}

void ImageTableReader::check_image_bytes(ImageTableEntry& entry) {
    const std::string& path = entry.path;
    const bool sinogram = check_ == TableImageCheck::sinogram;
    CamStream in = CamStream::open(path);
    if (!in) table_failure(path, "file not found.");
    // The short circuit keeps the two reads in file order, and the second happens only after the
    // first matched.
    if (in.get() != 0x49 || in.get() != 0x4D)
        table_failure(path, sinogram ? "bad image header." : "bad magic number.");
    const int32_t comment_length = in.get_u16();
    if (comment_length < 0)
        table_failure(path, sinogram ? "bad image header." : "bad comment length.");
    // A later image reads its height only when its width matches (-1 for a missing byte).
    const int32_t width = in.get_u16();
    const int32_t height = first_ || width == width_ ? in.get_u16() : -1;
    // Only the first image is tested for missing bytes here. In a later one a missing byte gives
    // -1, which differs from the accepted size and fails in take_size.
    if (first_ && (width < 0 || height < 0 || (!sinogram && (width == 0 || height == 0))))
        table_failure(path, "bad image size.");
    take_size(path, width, height, entry.angle);
    if (sinogram) {
        // Seeking needs a seekable image, whereas the other branch consumes the bytes. A seek past
        // the end succeeds, and the missing type field is then caught by the next test.
        if (fseeko(in.file(), 4, SEEK_CUR) != 0) table_failure(path, "bad image type.");
    } else {
        in.skip_by_reading(4);
    }
    if (in.get_u16() != 2) table_failure(path, "bad image type.");
    entry.data_offset = 64 + int64_t(comment_length);
}

// Works for both entry types because the checks fill in only the fields of the common base.
// Entries are checked in table order, so the first bad image is the one reported.
template <class Entry>
std::vector<Entry> ImageTableReader::read_table(const std::string& name) {
    const bool standard_input = !name.empty() && name[0] == '-';
    // A table file is closed on every way out (failures end the program, or throw where a
    // handler is set); the standard input stays open for the next table.
    const FileHandle file = standard_input ? nullptr : open_file(name, "r");
    std::FILE* in = standard_input ? stdin : file.get();
    if (!in) table_failure(name, "file not found.");
    std::vector<Entry> entries;
    std::string line;
    while (read_line(in, line)) {
        std::optional<TableLine> scanned = scan_line(line);
        // The line that ends the table is already consumed, so the next table on the standard
        // input starts after it. If it was the first line, the table is empty and fails below.
        if (!scanned) break;
        if (!std::isfinite(scanned->angle))
            table_failure(scanned->path, check_ == TableImageCheck::value ? "bad value." : "bad angle.");
        try {
            // Only this step can run out of memory; the path is moved afterwards, so it is still
            // whole for the message.
            entries.emplace_back();
            entries.back().path = std::move(scanned->path);
        } catch (const std::bad_alloc&) {
            table_failure(scanned->path, "list memory allocation error.");
        }
        // Must precede the check, which passes the entry's angle on to the extremes.
        entries.back().angle = scanned->angle;
        check_image(entries.back());
    }
    if (entries.empty()) table_failure(name, "empty table.");
    return entries;
}

std::vector<ImageTableEntry> ImageTableReader::read_image_table(const std::string& name) {
    return read_table<ImageTableEntry>(name);
}

std::vector<SampleTableEntry> ImageTableReader::read_sample_table(const std::string& name) {
    return read_table<SampleTableEntry>(name);
}

bool read_image_row(std::FILE* file, int32_t width, uint16_t* row) {
    const size_t count = size_t(width);
    // On a short read the row may already be partly overwritten.
    if (std::fread(row, 2, count, file) != count) return false;
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
        for (size_t i = 0; i < count; ++i) row[i] = uint16_t(row[i] << 8 | row[i] >> 8);
    }
    return true;
}

std::vector<uint16_t> read_image_area(std::FILE* file, const std::string& path,
                                      int64_t data_offset, int32_t width, const ImageArea& area,
                                      const AreaMessages& messages, std::vector<uint16_t> block) {
    const int64_t row_bytes = 2 * int64_t(width);
    // The products are formed in 64 bits, since large images exceed 32-bit offsets. With data at
    // 64, width 100, columns 10 .. 19 and rows 2 .. 4, first is 64 + 400 + 20 = 484 and last_end
    // is 64 + 800 + 40 = 904.
    const int64_t first = data_offset + row_bytes * area.v1 + 2 * int64_t(area.h1);
    const int64_t last_end = data_offset + row_bytes * area.v2 + 2 * (int64_t(area.h2) + 1);
    struct stat info;
    // Only a regular file has a size to compare; for anything else, or if fstat fails, a short
    // read below reports the lack.
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size < last_end)
        table_failure(path, messages.read_error);
    try {
        block.resize(area.pixels());
    } catch (const std::bad_alloc&) {
        table_failure(path, messages.no_memory);
    }
    // Whole rows lie one after another in the file: one read. Otherwise one per row.
    const bool whole_rows = area.h1 == 0 && area.h2 == width - 1;
    // In the example above the area is narrower than the image, so run is 10 samples and the three
    // reads start at bytes 484, 684 and 884.
    const size_t run = whole_rows ? block.size() : size_t(area.width());
    const int32_t runs = whole_rows ? 1 : area.height();
    for (int32_t k = 0; k < runs; ++k) {
        uint16_t* out = block.data() + size_t(k) * run;
        if (fseeko(file, off_t(first + row_bytes * k), SEEK_SET) != 0 ||
            std::fread(out, 2, run, file) != run)
            table_failure(path, messages.read_error);
        if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
            for (size_t i = 0; i < run; ++i) out[i] = uint16_t(out[i] << 8 | out[i] >> 8);
        }
    }
    return block;
}

std::vector<uint16_t> read_image_area(const std::string& path, int64_t data_offset,
                                      int32_t width, const ImageArea& area,
                                      const AreaMessages& messages) {
    const FileHandle file = open_file(path, "rb");
    if (!file) table_failure(path, messages.not_found);
    return read_image_area(file.get(), path, data_offset, width, area, messages);
}

// An image that cannot be opened gets the same words as a short one. The area spans the full
// width, so the rows arrive in a single read.
std::vector<uint16_t> read_image_rows(const std::string& path, int64_t data_offset,
                                      int32_t width, int32_t first_row, int32_t rows) {
    const AreaMessages messages = {"image data read error.", "image data read error.",
                                   "image memory allocation error."};
    return read_image_area(path, data_offset, width,
                           ImageArea{0, first_row, width - 1, first_row + rows - 1}, messages);
}

// Compares instead of subtracting, because a difference such as 0.25 would become 0 as an int.
int compare_entry_angle(const ImageTableEntry& a, const ImageTableEntry& b) {
    return a.angle > b.angle ? 1 : a.angle < b.angle ? -1 : 0;
}
