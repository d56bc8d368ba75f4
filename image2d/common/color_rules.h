// The colour rule file, the text in which colour maps are written by hand: one rule
// per line, "rangeList grey" or "rangeList red green blue" (values 0..255), read until the end
// of input or the first line holding nothing but white space. A later rule overrides an
// earlier one for the indices both select.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One item of a rule's range list with the rule's colour: indices first..last.
struct ColorRule {
    uint32_t first = 0;
    uint32_t last = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// Reads the rules of an open stream (left open) in file order, one per range-list item, for
// indices 0..max_index. Lines are read in pieces of at most 1023 characters. A line of 1 or 3
// fields ends the program with "bad color specification.", a value outside 0..255 with "bad R,
// G and/or B value.", a faulty range list or an index above max_index with "bad range list.".
std::vector<ColorRule> parse_color_rules(std::FILE* stream, uint32_t max_index);

// parse_color_rules on the file at path, or on the standard input when path begins with '-';
// a file that cannot be opened ends the program with open_failure_message. The file is closed
// again on every way out.
std::vector<ColorRule> read_color_rules(const std::string& path, uint32_t max_index,
                                        const std::string& open_failure_message);

// The colour tables of the palette tools: 65536 defined flags and three 65536-entry maps.
// Flags are cleared first; every index a rule selects is marked 1 and its map entries hold the
// rule's values times 257 (undefined entries are 0). A file that cannot be opened ends the
// program with "<path> : file not found.".
void read_color_spec(const std::string& path, std::vector<uint8_t>& defined,
                     std::vector<uint16_t>& red, std::vector<uint16_t>& green,
                     std::vector<uint16_t>& blue);
