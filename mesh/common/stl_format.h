// The STL mesh file as the suite reads and writes it.
//
// Binary form: an 80-byte header (the suite writes zeros), a little-endian 32-bit facet count
// at offset 80, then 50 bytes per facet: normal and three vertices as 12 little-endian f32,
// and a 16-bit attribute whose bit 15 marks a 5:5:5 colour (red bits 10-14, green 5-9, blue
// 0-4). ASCII form: "solid" and the rest of its line, facets as the keyword sequence
// facet normal n n n / outer loop / vertex x y z (three times) / endloop / endfacet, ended by
// "endsolid"; keywords in any letter case.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mesh_command_line.h"
#include "platform/output_file.h"

// ---- colour attribute ----------------------------------------------------------------------

constexpr uint16_t kStlColorFlag = 0x8000;

// 5-bit colour channel to 8 bits, rounded half up: (c5 * 255 + 15) / 31.
constexpr int color5_to_8(int c5) { return (c5 * 255 + 15) / 31; }

// 8-bit channel to 5 bits by its top five bits.
constexpr int color8_to_5_shift(int c8) { return c8 >> 3; }

// 8-bit channel to 5 bits rounded half up: the integer part of c8 * 31 / 255 + 0.5.
inline int color8_to_5_round(double c8) { return static_cast<int>(c8 * 31.0 / 255.0 + 0.5); }

// The colour attribute 0x8000 + (r5 << 10) + (g5 << 5) + b5.
constexpr uint16_t color_attribute(int r5, int g5, int b5) {
    return static_cast<uint16_t>(kStlColorFlag + (r5 << 10) + (g5 << 5) + b5);
}

// The 5-bit fields of an attribute (red, green, blue), whatever its bit 15.
constexpr std::array<int, 3> attribute_color5(uint16_t attribute) {
    return {(attribute >> 10) & 31, (attribute >> 5) & 31, attribute & 31};
}

// The 8-bit colour of a coloured attribute (bit 15 set), each channel by color5_to_8.
constexpr std::array<int, 3> attribute_color8(uint16_t attribute) {
    return {color5_to_8((attribute >> 10) & 31), color5_to_8((attribute >> 5) & 31),
            color5_to_8(attribute & 31)};
}

// ---- facets ---------------------------------------------------------------------------------

// One facet as the reader returns it: x1 y1 z1 x2 y2 z2 x3 y3 z3, and the attribute (0 for
// ASCII facets).
struct StlFacet {
    float v[9];
    uint16_t attribute = 0;
};

// The unit normal of the triangle A, B, C: (B - A) x (C - A) in double from the f32 corners,
// divided by its length. A facet without a direction (collinear corners, or corners that are
// not finite numbers) gives (0, 0, 0).
std::array<double, 3> facet_unit_normal(const float a[3], const float b[3], const float c[3]);
inline std::array<double, 3> facet_unit_normal(const float v[9]) {
    return facet_unit_normal(v, v + 3, v + 6);
}

// The number format "%lf" with its trailing zeros removed, and then a trailing point:
// 12.5, 3, 100, 0, -0.25, -0.
std::string trimmed_number(double value);

// ---- reader ---------------------------------------------------------------------------------

// The characters and tokens of an ASCII STL: first the bytes of the sniffed head from a read
// position on, then the stream. Tokens are runs of characters other than blank, tab, carriage
// return and line feed, with A to Z lower-cased.
class StlTokenSource {
public:
    // Up to 96 sniffed bytes, of which those from `position` on are still unread.
    void reset(std::FILE* stream, const unsigned char* head, size_t size, size_t position);

    int next_char();
    // The next token into `token` (room for limit + 1); false at the end of input or when the
    // token would be longer than `limit` characters.
    bool read_token(char* token, size_t limit);
    // Consumes the characters up to and including the next line feed, from the delimiter of
    // the last token on; false when the input ends first.
    bool skip_line();

private:
    std::FILE* stream_ = nullptr;
    std::array<unsigned char, 96> head_{};
    size_t size_ = 0;
    size_t position_ = 0;
    int last_char_ = 0;  // the delimiter after the last token, or EOF
};

// Reads one STL file facet by facet from a stream the caller opened (and closes). Nothing is
// held beyond one token and one facet.
class StlReader {
public:
    // Reads the header and sniffs the form: binary when any of the first 80 bytes is zero or
    // the text does not begin, after at most 75 blanks, with "solid" in any case; otherwise
    // ASCII and the rest of the first line is skipped. False when the header is shorter than
    // 80 bytes, the ASCII first line has no line end, or the binary count is missing.
    bool open(std::FILE* stream);

    // The next facet, its vertices 2 and 3 exchanged when the stored normal points against
    // (B - A) x (C - A). Returns 1 for a facet, 0 at the regular end (binary: the header's
    // count reached; ASCII: "endsolid", whose line is consumed), -1 on an error (short read,
    // unexpected or over-long token, end of input inside a facet).
    int read_facet(StlFacet& facet);

    // The next ASCII token into token(), lower-cased; false at the end of input or when the
    // token would exceed 79 characters.
    bool read_token() { return text_.read_token(token_.data(), token_.size() - 1); }
    const char* token() const { return token_.data(); }

    bool is_binary() const { return binary_; }
    // The binary header's facet count (0 for ASCII).
    uint32_t header_count() const { return count_; }

private:
    int read_binary_facet(StlFacet& facet);
    int read_ascii_facet(StlFacet& facet);
    bool expect(const char* keyword);
    bool read_number(float& value);

    std::FILE* stream_ = nullptr;
    bool binary_ = false;
    uint32_t count_ = 0;  // binary: the header's facet count
    uint32_t read_ = 0;   // binary: facets read so far
    StlTokenSource text_;
    std::array<char, 80> token_{};
};

// STL inputs are opened as every mesh input is.
using StlInput = MeshInput;

// "<path> : truncated STL (warning)." for programs that read on after a damaged facet, so
// that a cut file is never taken for a whole one.
void warn_truncated_stl(const std::string& path);

// Opens `path` with `input` (the standard input for "-...") and reads its header with
// `reader`; ends the program with the complete message `not_found` or `header_error`, by
// default "<path> : file not found." and "<path> : STL header read error.".
void open_stl_or_exit(StlInput& input, StlReader& reader, const std::string& path,
                      const std::string& not_found, const std::string& header_error);
void open_stl_or_exit(StlInput& input, StlReader& reader, const std::string& path);

// Hands every facet of the reader to `visit` up to the regular end; a damaged facet ends the
// facets with warn_truncated_stl(path). Returns the number of facets read.
template <typename Visit>
uint64_t for_each_stl_facet(StlReader& reader, const std::string& path, Visit&& visit) {
    StlFacet facet;
    uint64_t count = 0;
    int result;
    while ((result = reader.read_facet(facet)) == 1) {
        visit(facet);
        ++count;
    }
    if (result < 0) warn_truncated_stl(path);
    return count;
}

// ---- binary writer --------------------------------------------------------------------------

// Writes a binary STL: the zero header, then each facet as 12 f32 and the attribute, all
// little-endian. Either the count is known and written at once, or 84 zero bytes go first and
// the count of the facets written is patched in at offset 80 by finish(). Writes are checked.
class StlBinaryWriter {
public:
    // Count patched at the end: the output is a file (a temporary beside it until finish, so
    // an input of the same name survives). Messages, with the path: "file not stored" when it
    // cannot be created, "STL facet data write error" for a failed facet write, "STL facet
    // number write error" when the count cannot be patched.
    explicit StlBinaryWriter(const std::string& path);

    // Count known in advance, written at once; the output may be the standard output. Any
    // failed write or close ends the program with the output's own failure message.
    StlBinaryWriter(OutputFile output, uint32_t count);

    // Writes one facet: normal, three vertices, attribute.
    void write_facet(const float normal[3], const float vertex[9], uint16_t attribute);
    // The same with the normal given in double precision (stored as f32).
    void write_facet(const std::array<double, 3>& normal, const float vertex[9],
                     uint16_t attribute);

    uint32_t facets_written() const { return written_; }

    // Patches the count (in the first form), flushes, closes and moves the file into place.
    void finish();

private:
    [[noreturn]] void fail_facet() const;

    OutputFile out_;
    bool patch_count_;
    std::string facet_error_;
    std::string count_error_;
    uint32_t written_ = 0;
};
