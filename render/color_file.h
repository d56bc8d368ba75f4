// The colour file: text rules that say which voxel values belong to the object and which
// colour each of them gets, read into per-value tables of state, red, green and blue bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Per-value tables indexed by a voxel value. state is 0 for a value that is not listed, 1 for
// a listed value with a colour, 2 for a listed value that is solid in the view being drawn
// (written by the threshold renderers, never by the reader). The colour of a value of state
// 0 carries no meaning.
template <size_t Entries>
struct ColorTable {
    static constexpr size_t entries = Entries;
    std::vector<uint8_t> state = std::vector<uint8_t>(Entries);
    std::vector<uint8_t> red = std::vector<uint8_t>(Entries);
    std::vector<uint8_t> green = std::vector<uint8_t>(Entries);
    std::vector<uint8_t> blue = std::vector<uint8_t>(Entries);
};

using ValueColorTable = ColorTable<65536>;  // 16-bit voxel values
using ValueColorTable8 = ColorTable<256>;   // 8-bit voxel values

// Reads the colour file at `path` ("-" or any path beginning with "-": the standard input,
// which is left positioned after the first blank line) into the four 65536-entry arrays.
// Clears every state entry first; colour entries are only written for listed values. Every
// error ends the program: "<path> : file not found.", "bad color specification.",
// "bad range list.", "bad R, G and/or B value.".
void read_color_file(const std::string& path, uint8_t* state, uint8_t* red, uint8_t* green,
                     uint8_t* blue);

// The same for the four 256-entry arrays of 8-bit voxel values (range values up to 255).
void read_color_file8(const std::string& path, uint8_t* state, uint8_t* red, uint8_t* green,
                      uint8_t* blue);

// The readers on a whole table.
inline void read_color_file(const std::string& path, ValueColorTable& table) {
    read_color_file(path, table.state.data(), table.red.data(), table.green.data(),
                    table.blue.data());
}
inline void read_color_file8(const std::string& path, ValueColorTable8& table) {
    read_color_file8(path, table.state.data(), table.red.data(), table.green.data(),
                     table.blue.data());
}
