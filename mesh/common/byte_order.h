// Little- and big-endian 32-bit numbers of the mesh files, read and written byte by byte so
// that the files are the same on every host.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline uint32_t read_le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline float read_le_f32(const unsigned char* p) {
    const uint32_t bits = read_le32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

inline uint32_t f32_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

inline void store_le32(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = v >> 24;
}

inline void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
inline void put_le_f32(std::vector<uint8_t>& out, float value) { put_le32(out, f32_bits(value)); }

inline void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
inline void put_be_f32(std::vector<uint8_t>& out, float value) { put_be32(out, f32_bits(value)); }
