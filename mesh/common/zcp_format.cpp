/*
 * Writes the text headers of two binary PLY layouts and reads back the little-endian one.
 * ZcpReader walks a stream strictly forward: read_header stores the stream and both counts, then
 * the caller takes all vertices before the faces. The reader does not track how many records were
 * taken, so the caller must loop by the counts.
 */
#include "zcp_format.h"

#include <cctype>
#include <cstring>

#include "error/error.h"

namespace {

// The header with "%u"-style placeholders marked by '#'.
constexpr const char* kZcpPattern =
    "ply\nformat binary_little_endian 1.0\nelement vertex #\nproperty float x\n"
    "property float y\nproperty float z\nelement face #\nproperty uchar red\n"
    "property uchar green\nproperty uchar blue\nproperty list uchar int vertex_indices\n"
    "end_header";

// EOF is tested first because the cast would turn it into 255, an ordinary byte value.
bool is_space(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }

// Skips white space; returns the first other character (or EOF).
int skip_space(std::FILE* stream) {
    int c;
    do {
        c = std::getc(stream);
    } while (is_space(c));
    return c;
}

// An unsigned decimal number of at most 32 bits after white space; the character after it
// is pushed back.
bool read_count(std::FILE* stream, uint64_t* value) {
    int c = skip_space(stream);
    if (c < '0' || c > '9') return false;
    uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + uint64_t(c - '0');
        // Checked after each digit, so v is below 2^32 before every multiplication and cannot
        // overflow 64 bits; 4294967295 passes, 4294967296 is refused.
        if (v > 0xFFFFFFFFull) return false;
        c = std::getc(stream);
    }
    if (c != EOF) std::ungetc(c, stream);
    *value = v;
    return true;
}

}  // namespace

std::string zcp_header(uint64_t vertices, uint64_t faces) {
    // This text must stay in step with kZcpPattern, or read_header refuses the files it heads.
    return format("ply\nformat binary_little_endian 1.0\nelement vertex %llu\nproperty float x\n"
                  "property float y\nproperty float z\nelement face %llu\nproperty uchar red\n"
                  "property uchar green\nproperty uchar blue\n"
                  "property list uchar int vertex_indices\nend_header\n",
                  (unsigned long long)vertices, (unsigned long long)faces);
}

std::string ply_big_endian_header(uint64_t vertices, uint64_t faces) {
    // PLY properties belong to the element above them, so the colours stand before "element face"
    // here to be per vertex.
    return format("ply\nformat binary_big_endian 1.0\nelement vertex %llu\nproperty float x\n"
                  "property float y\nproperty float z\nproperty uchar red\n"
                  "property uchar green\nproperty uchar blue\nelement face %llu\n"
                  "property list uchar int vertex_indices\nend_header\n",
                  (unsigned long long)vertices, (unsigned long long)faces);
}

bool ZcpReader::read_header(std::FILE* stream) {
    stream_ = stream;
    uint64_t* counts[2] = {&vertices_, &faces_};
    int next_count = 0;
    for (const char* p = kZcpPattern; *p; ++p) {
        if (*p == '\n' || *p == ' ') {
            int c = skip_space(stream);
            if (c != EOF) std::ungetc(c, stream);
            continue;
        }
        if (*p == '#') {
            if (!read_count(stream, counts[next_count++])) return false;
            continue;
        }
        if (std::getc(stream) != static_cast<unsigned char>(*p)) return false;
    }
    // The line feed is matched exactly, not as white space: a skip would also swallow leading
    // vertex bytes such as 0x20 or 0x0A.
    return std::getc(stream) == '\n';
}

bool ZcpReader::read_vertex(float xyz[3]) {
    unsigned char raw[12];
    if (std::fread(raw, 1, 12, stream_) != 12) return false;
    for (int i = 0; i < 3; ++i) {
        xyz[i] = read_le_f32(raw + 4 * i);
    }
    return true;
}

bool ZcpReader::read_face(ZcpFace& face) {
    unsigned char raw[16];
    if (std::fread(raw, 1, 16, stream_) != 16 || raw[3] != 3) return false;
    face.red = raw[0], face.green = raw[1], face.blue = raw[2];
    for (int i = 0; i < 3; ++i) {
        face.index[i] = read_le32(raw + 4 + 4 * i);
        // An index of -1 reads as 4294967295, which no 32-bit vertex count exceeds, so it is
        // refused.
        if (face.index[i] >= vertices_) return false;
    }
    return true;
}
