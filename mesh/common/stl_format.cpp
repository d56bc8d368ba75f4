/*
 * Reads STL facets one at a time from ASCII or binary input, and writes binary STL. A reader is
 * opened once and then asked for facets until the result is no longer 1; opening settles the form
 * and leaves the input at the first facet. ASCII text passes through StlTokenSource, which replays
 * the header bytes already taken and then goes on with the stream. Facets of either form are
 * oriented by their stored normal before they are returned. A writer takes its facets in turn and
 * needs a final finish().
 */
#include "stl_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "byte_order.h"
#include "error/error.h"
#include "text/numbers.h"

namespace {

constexpr size_t kFacetBytes = 50;
// 75 blanks and the 5 letters of "solid" fill the 80-byte header exactly, so the comparison in
// StlReader::open stays inside it.
constexpr int kMaxLeadingBlanks = 75;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Exchanges vertices 2 and 3 when the stored normal n points against the facet's own
// direction; a facet without a direction or a zero normal keeps its order.
void orient_facet(const float n[3], float v[9]) {
    const double ax = v[0], ay = v[1], az = v[2];
    const double ux = v[3] - ax, uy = v[4] - ay, uz = v[5] - az;
    const double wx = v[6] - ax, wy = v[7] - ay, wz = v[8] - az;
    const double kx = uy * wz - uz * wy, ky = uz * wx - ux * wz, kz = ux * wy - uy * wx;
    const double length = std::sqrt(kx * kx + ky * ky + kz * kz);
    // With a length of 0 the quotients are NaN, so the test below is false and nothing is
    // exchanged.
    const double dot = n[0] * (kx / length) + n[1] * (ky / length) + n[2] * (kz / length);
    if (dot < 0) {
        for (int i = 3; i < 6; ++i) std::swap(v[i], v[i + 3]);
    }
}

}  // namespace

std::array<double, 3> facet_unit_normal(const float a[3], const float b[3], const float c[3]) {
    const double ux = double(b[0]) - a[0], uy = double(b[1]) - a[1], uz = double(b[2]) - a[2];
    const double wx = double(c[0]) - a[0], wy = double(c[1]) - a[1], wz = double(c[2]) - a[2];
    const double kx = uy * wz - uz * wy, ky = uz * wx - ux * wz, kz = ux * wy - uy * wx;
    const double length = std::sqrt(kx * kx + ky * ky + kz * kz);
    // The negated comparison also catches a NaN length. Finite float vertices cannot overflow the
    // squares in double, so an infinite length comes only from non-finite input.
    if (!(length > 0) || !std::isfinite(length)) return {0.0, 0.0, 0.0};
    return {kx / length, ky / length, kz / length};
}

std::string trimmed_number(double value) {
    // 2.5 goes from "2.500000" to "2.5", and 100 from "100.000000" to "100": the point stops the
    // stripping before it reaches the zeros of 100.
    std::string text = format("%lf", value);
    if (text.find('.') == std::string::npos) return text;  // "inf", "nan"
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// ---- reader ---------------------------------------------------------------------------------

void StlTokenSource::reset(std::FILE* stream, const unsigned char* head, size_t size,
                           size_t position) {
    // The bytes are copied, so the caller's buffer may go afterwards. With last_char_ at 0, a
    // skip_line() before the first token starts at `position`.
    stream_ = stream;
    size_ = std::min(size, head_.size());
    std::memcpy(head_.data(), head, size_);
    position_ = position;
    last_char_ = 0;
}

int StlTokenSource::next_char() {
    if (position_ < size_) return head_[position_++];
    return std::getc(stream_);
}

// `limit` leaves out the final zero, so the buffer needs limit + 1 bytes; a longer token fails.
// Capitals are lowered, so keywords match in any case. The character that ends the token is
// consumed and kept in last_char_ for skip_line(); the end of input ends a token as well.
bool StlTokenSource::read_token(char* token, size_t limit) {
    int c;
    do {
        c = next_char();
        if (c == EOF) {
            last_char_ = EOF;
            return false;
        }
    } while (is_blank(c));
    size_t length = 0;
    while (c != EOF && !is_blank(c)) {
        if (length == limit) return false;
        token[length++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
        c = next_char();
    }
    token[length] = '\0';
    last_char_ = c;
    return true;
}

bool StlTokenSource::skip_line() {
    // The search starts with the character that ended the last token: after "solid" and a line
    // feed the line is already over, and reading on would swallow the first facet line.
    int c = last_char_;
    while (c != '\n') {
        if (c == EOF) return false;
        c = next_char();
    }
    last_char_ = c;
    return true;
}

bool StlReader::open(std::FILE* stream) {
    stream_ = stream;
    binary_ = false;
    count_ = read_ = 0;
    token_[0] = '\0';
    unsigned char header[80];
    if (std::fread(header, 1, sizeof header, stream) != sizeof header) return false;
    // Text needs both 80 bytes without a zero byte and "solid" after the leading blanks;
    // everything else is taken as binary.
    bool ascii = std::memchr(header, 0, sizeof header) == nullptr;
    int start = 0;
    if (ascii) {
        while (start < kMaxLeadingBlanks && is_blank(header[start])) ++start;
        for (int i = start; i < start + 5; ++i) {
            if (header[i] >= 'A' && header[i] <= 'Z') header[i] = header[i] - 'A' + 'a';
        }
        ascii = std::memcmp(header + start, "solid", 5) == 0;
    }
    if (ascii) {
        text_.reset(stream, header, sizeof header, start + 5);
        return text_.skip_line();
    }
    binary_ = true;
    unsigned char count[4];
    if (std::fread(count, 1, 4, stream) != 4) return false;
    count_ = read_le32(count);
    return true;
}

bool StlReader::expect(const char* keyword) {
    return read_token() && std::strcmp(token_.data(), keyword) == 0;
}

bool StlReader::read_number(float& value) {
    if (!read_token()) return false;
    value = static_cast<float>(lenient_real(token_.data()));
    return true;
}

// Returns 1 for a facet, 0 at the regular end and -1 for a damaged or cut-off facet, which may be
// left partly filled.
int StlReader::read_facet(StlFacet& facet) {
    return binary_ ? read_binary_facet(facet) : read_ascii_facet(facet);
}

int StlReader::read_binary_facet(StlFacet& facet) {
    if (read_ == count_) return 0;
    ++read_;
    unsigned char record[kFacetBytes];
    if (std::fread(record, 1, kFacetBytes, stream_) != kFacetBytes) return -1;
    float normal[3];
    for (int i = 0; i < 3; ++i) normal[i] = read_le_f32(record + 4 * i);
    for (int i = 0; i < 9; ++i) facet.v[i] = read_le_f32(record + 12 + 4 * i);
    facet.attribute = static_cast<uint16_t>(record[48] | record[49] << 8);
    orient_facet(normal, facet.v);
    return 1;
}

int StlReader::read_ascii_facet(StlFacet& facet) {
    if (!read_token()) return -1;
    if (std::strcmp(token_.data(), "endsolid") == 0) {
        text_.skip_line();  // the end of input ends that line too
        return 0;
    }
    if (std::strcmp(token_.data(), "facet") != 0 || !expect("normal")) return -1;
    float normal[3];
    for (float& n : normal) {
        if (!read_number(n)) return -1;
    }
    if (!expect("outer") || !expect("loop")) return -1;
    for (int corner = 0; corner < 3; ++corner) {
        if (!expect("vertex")) return -1;
        for (int i = 0; i < 3; ++i) {
            if (!read_number(facet.v[3 * corner + i])) return -1;
        }
    }
    if (!expect("endloop") || !expect("endfacet")) return -1;
    facet.attribute = 0;
    orient_facet(normal, facet.v);
    return 1;
}

void warn_truncated_stl(const std::string& path) { warning_at(path, "truncated STL"); }

void open_stl_or_exit(StlInput& input, StlReader& reader, const std::string& path,
                      const std::string& not_found, const std::string& header_error) {
    if (!input.open(path)) fatal_error(not_found);
    if (!reader.open(input.stream())) fatal_error(header_error);
}

void open_stl_or_exit(StlInput& input, StlReader& reader, const std::string& path) {
    open_stl_or_exit(input, reader, path, path + " : file not found.",
                     path + " : STL header read error.");
}

// ---- binary writer --------------------------------------------------------------------------

StlBinaryWriter::StlBinaryWriter(const std::string& path)
    : out_(path),
      patch_count_(true),
      facet_error_(path + " : STL facet data write error."),
      count_error_(path + " : STL facet number write error.") {
    // Room for the header and a count not yet known; finish() puts the count at byte 80, so the
    // output must allow seeking. The zero bytes also make StlReader take the file as binary.
    const unsigned char zeros[84] = {};
    if (std::fwrite(zeros, 1, sizeof zeros, out_.stream()) != sizeof zeros) fail_facet();
}

// Here the count goes out first and is not compared with the facets written, so the caller must
// write exactly `count` of them.
StlBinaryWriter::StlBinaryWriter(OutputFile output, uint32_t count)
    : out_(std::move(output)), patch_count_(false) {
    unsigned char head[84] = {};
    store_le32(head + 80, count);
    out_.write(head, sizeof head);
}

void StlBinaryWriter::fail_facet() const { fatal_error(facet_error_); }

void StlBinaryWriter::write_facet(const float normal[3], const float vertex[9],
                                  uint16_t attribute) {
    unsigned char record[kFacetBytes];
    for (int i = 0; i < 3; ++i) store_le32(record + 4 * i, f32_bits(normal[i]));
    for (int i = 0; i < 9; ++i) store_le32(record + 12 + 4 * i, f32_bits(vertex[i]));
    // Low byte first, like the other fields: 0x8001 is stored as 01 80.
    record[48] = attribute & 0xFF;
    record[49] = attribute >> 8;
    if (patch_count_) {
        // The count field holds 32 bits: a facet beyond that could not be counted.
        if (written_ == std::numeric_limits<uint32_t>::max()) fatal_error(count_error_);
        if (std::fwrite(record, 1, kFacetBytes, out_.stream()) != kFacetBytes) fail_facet();
    } else {
        out_.write(record, kFacetBytes);
    }
    ++written_;
}

// Narrows a double normal, such as the result of facet_unit_normal, to the floats of the record.
void StlBinaryWriter::write_facet(const std::array<double, 3>& normal, const float vertex[9],
                                  uint16_t attribute) {
    const float n[3] = {float(normal[0]), float(normal[1]), float(normal[2])};
    write_facet(n, vertex, attribute);
}

void StlBinaryWriter::finish() {
    if (patch_count_) {
        std::FILE* stream = out_.stream();
        // Buffered facets are forced out before the seek, so that a failure on them is reported as
        // a facet error and not as a count error.
        if (std::fflush(stream) != 0 || std::ferror(stream)) fail_facet();
        unsigned char count[4];
        store_le32(count, written_);
        if (fseeko(stream, 80, SEEK_SET) != 0 || std::fwrite(count, 1, 4, stream) != 4 ||
            std::fflush(stream) != 0) {
            fatal_error(count_error_);
        }
    }
    out_.commit();
}
