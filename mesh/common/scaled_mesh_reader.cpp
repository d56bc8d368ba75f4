/*
 * Appends the contents of STL and line files to arrays that the caller owns, scaling coordinates
 * and widening the caller's box on the way. For an STL, the first 96 bytes decide between the
 * ASCII and the binary loop; they are handed on to that loop instead of being read again, so a
 * pipe works as input. Both loops collect a facet as twelve doubles, normal first, and pass it to
 * facet_record_store, which colours, orients and scales it. Line files are read line by line, a
 * header and then its points.
 */
#include "scaled_mesh_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "byte_order.h"
#include "error/error.h"
#include "stl_format.h"
#include "text/numbers.h"

namespace {

// The 80-byte binary header, the 4-byte facet count and the 12 bytes of the first normal.
constexpr size_t kSniffBytes = 96;
constexpr size_t kTokenLimit = 95;  // a token may not fill the 96th byte
constexpr size_t kLineBuffer = 1024;

using FileHolder = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The named file, or the standard input (not closed) for a name beginning with "-".
FileHolder open_input(const std::string& path, const char* mode, const char* missing) {
    if (!path.empty() && path[0] == '-') return FileHolder(stdin, [](std::FILE*) { return 0; });
    FileHolder file(std::fopen(path.c_str(), mode), std::fclose);
    if (!file) fatal_error(missing);
    return file;
}

bool is_text_byte(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E);
}

// A NaN coordinate leaves the box as it was: with the old bound as first argument, std::min and
// std::max return it when the comparison is false. The box is not initialised here, so the caller
// must start it with min above and max below the expected coordinates, or with a box to extend.
void widen(MeshBox& box, int axis, double value) {
    box.min[axis] = std::min(box.min[axis], value);
    box.max[axis] = std::max(box.max[axis], value);
}

// The facet arrays and line arrays grow one record at a time under a vector's doubling;
// running out of memory ends the run with the reader's message.
template <typename Array, typename Record>
void append(Array& array, Record&& record, const char* message) {
    // A vector reports growth beyond its max_size with length_error, not bad_alloc, so both are
    // caught.
    try {
        array.push_back(std::forward<Record>(record));
    } catch (const std::bad_alloc&) {
        fatal_error(message);
    } catch (const std::length_error&) {
        fatal_error(message);
    }
}

// The ASCII tokens after the 96 sniffed bytes, each at most 95 characters.
class TokenReader {
public:
    // Starts at position 0 of the sniffed bytes, so that "solid" itself comes back as the first
    // token.
    TokenReader(std::FILE* stream, const std::array<unsigned char, kSniffBytes>& head) {
        source_.reset(stream, head.data(), head.size(), 0);
    }
    bool next_token() { return source_.read_token(token_.data(), kTokenLimit); }
    bool is(const char* keyword) const { return std::strcmp(token_.data(), keyword) == 0; }
    const char* token() const { return token_.data(); }
    bool skip_line() { return source_.skip_line(); }

private:
    StlTokenSource source_;
    std::array<char, kTokenLimit + 1> token_{};
};

// A missing or different keyword, or a token that is not a number, ends the program. The token
// source lowers capitals, so "FACET" matches too. Reading stops at the first "endsolid"; a later
// solid in the same file is not read.
void stl_ascii_read(TokenReader& tokens, const ReadSettings& settings, FacetArray& facets,
                    MeshBox& box) {
    const char* error = "ASCII facet data read error.";
    // The rest of the first line is the solid's name and may hold any words, even "facet", so it
    // is skipped unparsed.
    if (!tokens.next_token() || !tokens.is("solid") || !tokens.skip_line()) fatal_error(error);
    auto keyword = [&](const char* word) {
        if (!tokens.next_token() || !tokens.is(word)) fatal_error(error);
    };
    auto number = [&]() {
        if (!tokens.next_token()) fatal_error(error);
        const std::optional<double> value = scan_real(tokens.token());
        if (!value) fatal_error(error);
        return *value;
    };
    for (;;) {
        if (!tokens.next_token()) fatal_error(error);
        if (tokens.is("endsolid")) {
            tokens.skip_line();  // the end of input is allowed here
            facets.shrink_to_fit();
            return;
        }
        if (!tokens.is("facet")) fatal_error(error);
        keyword("normal");
        double facet[12];
        for (int i = 0; i < 3; ++i) facet[i] = number();
        keyword("outer");
        keyword("loop");
        for (int corner = 0; corner < 3; ++corner) {
            keyword("vertex");
            // Slots 0 to 2 hold the normal; corner 2 fills slots 9 to 11, the order of the binary
            // record.
            for (int i = 0; i < 3; ++i) facet[3 + 3 * corner + i] = number();
        }
        keyword("endloop");
        keyword("endfacet");
        FacetRecord record;
        facet_record_store(record, facet, 0, settings, box);
        append(facets, record, "facet memory allocation error.");
    }
}

// Room for the facets a binary file can hold: the header's count, but no more than the bytes
// of a regular file can carry.
void reserve_binary(FacetArray& facets, std::FILE* stream, uint32_t count) {
    // A count of 4000000000 in a regular file of 184 bytes reserves 184 / 50 + 1 = 4 records. For
    // a pipe the size is unknown and 65536 is the ceiling; the vector grows past it as facets
    // arrive.
    uint64_t room = count;
    struct stat info;
    if (fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode)) {
        room = std::min<uint64_t>(room, uint64_t(info.st_size) / 50 + 1);
    } else {
        room = std::min<uint64_t>(room, 1u << 16);
    }
    try {
        facets.reserve(facets.size() + room);
    } catch (const std::exception&) {
        fatal_error("facet memory allocation error.");
    }
}

void stl_binary_read(std::FILE* stream, const std::array<unsigned char, kSniffBytes>& head,
                     const ReadSettings& settings, FacetArray& facets, MeshBox& box) {
    const uint32_t count = read_le32(head.data() + 80);
    if (count == 0) return;
    reserve_binary(facets, stream, count);
    unsigned char record[50];
    std::memcpy(record, head.data() + 84, 12);  // the first facet's normal was sniffed
    // Only 38 bytes of the first record are still in the stream; from the second record on, `have`
    // is 0 and all 50 are read.
    size_t have = 12;
    for (uint32_t k = 0; k < count; ++k) {
        if (std::fread(record + have, 1, 50 - have, stream) != 50 - have) {
            fatal_error("binary facet data read error.");
        }
        have = 0;
        double facet[12];
        for (int i = 0; i < 12; ++i) facet[i] = read_le_f32(record + 4 * i);
        FacetRecord stored;
        facet_record_store(stored, facet, uint16_t(record[48] | record[49] << 8), settings, box);
        append(facets, stored, "facet memory allocation error.");
    }
}

}  // namespace

void facet_record_store(FacetRecord& record, const double f[12], uint16_t attribute,
                        const ReadSettings& s, MeshBox& box) {
    if (attribute & kStlColorFlag) {
        const auto rgb = attribute_color8(attribute);
        record.red = uint8_t(rgb[0]), record.green = uint8_t(rgb[1]), record.blue = uint8_t(rgb[2]);
    } else {
        record.red = uint8_t(s.red), record.green = uint8_t(s.green), record.blue = uint8_t(s.blue);
    }
    const double* a = f + 3;
    const double* b = f + 6;
    const double* c = f + 9;
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double wx = c[0] - a[0], wy = c[1] - a[1], wz = c[2] - a[2];
    const double kx = uy * wz - uz * wy, ky = uz * wx - ux * wz, kz = ux * wy - uy * wx;
    const double product = s.sx * s.sy * s.sz;
    // Only the sign matters, so K is not normalised. A negative product means that the scaling
    // mirrors the facet and reverses its winding. With n = (0,0,1), A = (0,0,0), B = (1,0,0), C =
    // (0,1,0) and sx = -1, n . K is 1 and the product -1, so B and C change places and the scaled
    // facet still turns about +z. A result of 0, as from a zero normal, keeps the file's order.
    const bool exchange = (f[0] * kx + f[1] * ky + f[2] * kz) * product < 0;
    const double* corners[3] = {a, exchange ? c : b, exchange ? b : c};
    const double scale[3] = {s.sx, s.sy, s.sz};
    float* out[3] = {&record.x1, &record.x2, &record.x3};
    for (int corner = 0; corner < 3; ++corner) {
        for (int axis = 0; axis < 3; ++axis) {
            const double value = corners[corner][axis] * scale[axis];
            widen(box, axis, value);
            out[corner][axis] = static_cast<float>(value);
        }
    }
}

void stl_file_read(const std::string& path, const ReadSettings& settings, FacetArray& facets,
                   MeshBox& box) {
    FileHolder file = open_input(path, "rb", "STL file not found.");
    std::array<unsigned char, kSniffBytes> head{};
    if (std::fread(head.data(), 1, kSniffBytes, file.get()) != kSniffBytes) {
        fatal_error("facet data read error.");
    }
    // A binary file with a printable 80-byte header still fails this test through its count: 1000
    // facets are stored as E8 03 00 00, and any count below 16777216 has a zero byte.
    if (std::all_of(head.begin(), head.end(), is_text_byte)) {
        TokenReader tokens(file.get(), head);
        stl_ascii_read(tokens, settings, facets, box);
    } else {
        stl_binary_read(file.get(), head, settings, facets, box);
    }
}

namespace {

// One line of at most 1023 characters (a longer line is split); false at the end of input.
bool read_line(std::FILE* stream, char (&line)[kLineBuffer]) {
    return std::fgets(line, sizeof line, stream) != nullptr;
}

// Three reals like "%lf %lf %lf"; false when fewer convert.
bool scan_point(const char* text, double point[3]) {
    const char* cursor = text;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        point[i] = std::strtod(cursor, &end);
        if (end == cursor) return false;
        cursor = end;
    }
    return true;
}

bool is_blank_line(const char* text) {
    for (; *text; ++text) {
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

}  // namespace

void line_file_read(const std::string& path, const ReadSettings& settings, LineArray& lines,
                    MeshBox& box) {
    FileHolder file = open_input(path, "r", "line file not found.");
    const char* read_error = "line data read error";
    char line[kLineBuffer];
    bool more = read_line(file.get(), line);
    while (more) {
        // fgets keeps the line feed, so an empty line arrives as "\n" and counts as blank.
        if (is_blank_line(line)) break;
        const char* cursor = line;
        int32_t values[4];
        int converted = 0;
        while (converted < 4) {
            const std::optional<int32_t> v = scan_integer(cursor);
            if (!v) break;
            values[converted++] = *v;
        }
        // Three integers fit none of the header forms, and 0 means that the line does not start
        // with an integer. Numbers after the fourth are not looked at.
        if (converted == 0 || converted == 3) fatal_error(read_error);
        const int64_t n = values[0];
        if (n != 0) {
            int rgb[3] = {settings.red, settings.green, settings.blue};
            if (converted == 2) rgb[0] = rgb[1] = rgb[2] = values[1];
            if (converted == 4) rgb[0] = values[1], rgb[1] = values[2], rgb[2] = values[3];
            // The default colour from the settings goes through the same check as one from the
            // file.
            for (int c : rgb) {
                if (c < 0 || c > 255) fatal_error("bad line data.");
            }
            // In 64 bits the negation also holds for n = -2147483648.
            const int64_t points = n < 0 ? -n : n;
            LineRecord record;
            record.red = uint8_t(rgb[0]);
            record.green = uint8_t(rgb[1]);
            record.blue = uint8_t(rgb[2]);
            const double scale[3] = {settings.sx, settings.sy, settings.sz};
            // Points are appended as read: a large n in a short file asks for no memory.
            for (int64_t i = 0; i < points; ++i) {
                double point[3];
                if (!read_line(file.get(), line) || !scan_point(line, point)) {
                    fatal_error(read_error);
                }
                for (int axis = 0; axis < 3; ++axis) {
                    const double value = point[axis] * scale[axis];
                    widen(box, axis, value);
                    append(record.points, static_cast<float>(value),
                           "line memory allocation error.");
                }
            }
            // n = -3 stores four points, the last equal to the first; n = 1 or -1 stores two, so a
            // stored line has at least two points. The count is taken after this repeat.
            if (n < 0 || n == 1) {
                for (int axis = 0; axis < 3; ++axis) {
                    append(record.points, record.points[axis], "line memory allocation error.");
                }
            }
            record.count = record.points.size() / 3;
            append(lines, std::move(record), "line memory allocation error.");
        }
        more = read_line(file.get(), line);
    }
    lines.shrink_to_fit();
}
