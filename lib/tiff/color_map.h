// A TIFF colour map: red, green and blue tables of 2^bits 16-bit intensities each.
#pragma once

#include <cstdint>
#include <vector>

struct ColorMap {
    std::vector<uint16_t> red;
    std::vector<uint16_t> green;
    std::vector<uint16_t> blue;
};
