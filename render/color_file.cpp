#include "render/color_file.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "error/error.h"
#include "lists/range_list.h"
#include "platform/file_handle.h"
#include "text/numbers.h"

namespace {


// The four tables the rules write, and the largest value they index.
struct Tables {
    uint8_t* state;
    uint8_t* red;
    uint8_t* green;
    uint8_t* blue;
    size_t max_value;
};

// One rule: the range-list word, then the bases and slopes of the three components; `count`
// is the number of numbers read after the word.
struct Rule {
    std::string ranges;
    int count = 0;
    std::array<double, 6> numbers{};
};

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool only_white_space(const char* line) {
    for (; *line; ++line)
        if (!is_blank(*line)) return false;
    return true;
}

// Scans a line as "%s %lf %lf %lf %lf %lf %lf": the first word, then up to six decimal
// numbers; scanning stops at the first word that does not start with a number.
Rule scan_rule(const char* line) {
    Rule rule;
    while (is_blank(*line)) ++line;
    const char* word_end = line;
    while (*word_end && !is_blank(*word_end)) ++word_end;
    rule.ranges.assign(line, word_end);
    const char* cursor = word_end;
    while (rule.count < 6) {
        std::optional<double> number = scan_real_at(cursor);
        if (!number) break;
        rule.numbers[rule.count++] = *number;
    }
    return rule;
}

// (base + 0.5) + slope * v truncated toward zero, which must lie in 0..255. NaN and infinite
// bases or slopes fail the same test.
uint8_t component(double base, double slope, size_t value) {
    const double c = (base + 0.5) + slope * static_cast<double>(value);
    if (!(c > -1.0 && c < 256.0)) fatal_error("bad R, G and/or B value.");
    return static_cast<uint8_t>(static_cast<int>(c));
}

// Applies one rule to the tables, item by item of its range list.
void apply_rule(const Rule& rule, const Tables& tables) {
    if (rule.count == 4 || rule.count == 5) fatal_error("bad color specification.");
    const auto& n = rule.numbers;
    std::array<double, 3> base{}, slope{};
    switch (rule.count) {
        case 1: base = {n[0], n[0], n[0]}; break;
        case 2: base = {n[0], n[0], n[0]}; slope = {n[1], n[1], n[1]}; break;
        case 3: base = {n[0], n[1], n[2]}; break;
        case 6: base = {n[0], n[1], n[2]}; slope = {n[3], n[4], n[5]}; break;
        default: break;
    }
    for_each_range_item(rule.ranges, tables.max_value, [&](size_t first, size_t last) {
        for (size_t v = first; v <= last; ++v) {
            if (rule.count == 0) {
                tables.state[v] = 0;
                continue;
            }
            const uint8_t r = component(base[0], slope[0], v);
            const uint8_t g = component(base[1], slope[1], v);
            const uint8_t b = component(base[2], slope[2], v);
            tables.state[v] = 1;
            tables.red[v] = r;
            tables.green[v] = g;
            tables.blue[v] = b;
        }
    });
}

// Reads rules from `input` in pieces of up to 1023 characters until the end of the input or
// the first piece that holds nothing but white space.
void read_rules(std::FILE* input, const Tables& tables) {
    std::array<char, 1024> line;
    while (std::fgets(line.data(), static_cast<int>(line.size()), input)) {
        if (only_white_space(line.data())) return;
        apply_rule(scan_rule(line.data()), tables);
    }
}

void read_rules_from(const std::string& path, const Tables& tables) {
    std::fill(tables.state, tables.state + tables.max_value + 1, uint8_t{0});
    if (!path.empty() && path[0] == '-') {
        read_rules(stdin, tables);
        return;
    }
    FileHandle file = open_file(path, "r");
    if (!file) fatal_error_at(path, "file not found.");
    read_rules(file.get(), tables);
}

}  // namespace

void read_color_file(const std::string& path, uint8_t* state, uint8_t* red, uint8_t* green,
                     uint8_t* blue) {
    read_rules_from(path, Tables{state, red, green, blue, 65535});
}

void read_color_file8(const std::string& path, uint8_t* state, uint8_t* red, uint8_t* green,
                      uint8_t* blue) {
    read_rules_from(path, Tables{state, red, green, blue, 255});
}
