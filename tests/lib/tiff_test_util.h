// Small helpers of the TIFF unit tests: file bytes and a parser of the first IFD.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

struct Entry {
    uint32_t type, count, value;  // value: the field as a LONG (a SHORT in its low half)
    size_t field;                 // offset of the value field in the file
};

// The entries of the first IFD of a little-endian TIFF, by tag, in file order checked.
inline std::map<uint32_t, Entry> parse_ifd(const std::vector<uint8_t>& b) {
    std::map<uint32_t, Entry> entries;
    size_t ifd = le32(b, 4);
    uint32_t n = le16(b, ifd);
    uint32_t last_tag = 0;
    for (uint32_t i = 0; i < n; ++i) {
        size_t at = ifd + 2 + 12 * i;
        uint32_t tag = le16(b, at);
        EXPECT_GT(tag, last_tag) << "tags must ascend";
        last_tag = tag;
        entries[tag] = {le16(b, at + 2), le32(b, at + 4), le32(b, at + 8), at + 8};
    }
    EXPECT_EQ(le32(b, ifd + 2 + 12 * n), 0u) << "no further IFD";
    return entries;
}

inline std::string temp_path(const std::string& name) { return testing::TempDir() + name; }
