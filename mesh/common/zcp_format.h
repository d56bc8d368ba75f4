// ZCP, the suite's coloured mesh file: a binary little-endian PLY with a fixed header,
// shared vertices (x, y, z as f32) and triangles that carry their own 8-bit colour (16 bytes
// each: red, green, blue, the list length 3 and three signed 32-bit vertex indices).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_order.h"

// The header for the given counts, every line ended by one line feed.
std::string zcp_header(uint64_t vertices, uint64_t faces);

// The header of the big-endian PLY form with per-vertex colour (15-byte vertices: x, y, z
// as big-endian f32 and red, green, blue; 13-byte faces: 3 and three big-endian indices).
std::string ply_big_endian_header(uint64_t vertices, uint64_t faces);

struct ZcpFace {
    uint8_t red, green, blue;
    uint32_t index[3];
};

// Reads a ZCP from a stream the caller opened (and closes).
class ZcpReader {
public:
    // Matches the fixed header text, in which every blank and line end stands for any run
    // (also none) of white space, with the two counts as unsigned decimal numbers of 32 bits;
    // "end_header" must be followed by exactly one line feed. False when it does not match.
    bool read_header(std::FILE* stream);
    uint64_t vertex_count() const { return vertices_; }
    uint64_t face_count() const { return faces_; }

    // The next vertex; false on a short read.
    bool read_vertex(float xyz[3]);
    // The next face; false on a short read, a list length other than 3 or an index not
    // below the vertex count (compared as unsigned numbers).
    bool read_face(ZcpFace& face);

private:
    std::FILE* stream_ = nullptr;
    uint64_t vertices_ = 0;
    uint64_t faces_ = 0;
};
