/*
 * Turns text colour rules into a list of index ranges with colours, and can spread that list over
 * full lookup tables. Each line is split into a word and numbers, the numbers are checked, and the
 * word is expanded into one rule per range item. The list keeps the input order, and the tables
 * are painted in that order, which is what lets a later rule win. Faulty input ends the program,
 * so no partial list is returned for it.
 */
#include "color_rules.h"

#include <array>
#include <cctype>
#include <memory>
#include <optional>

#include "error/error.h"
#include "lists/range_list.h"
#include "platform/file_handle.h"
#include "text/numbers.h"

namespace {


bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The fields of one line as "%s %d %d %d" scans them: the first word, then up to three
// integers, stopping at the first that does not scan. Nothing when the line has no word.
struct LineFields {
    std::string word;
    std::vector<int32_t> numbers;
};

std::optional<LineFields> scan_line(const char* line) {
    while (is_space(*line)) ++line;
    if (*line == '\0') return std::nullopt;
    LineFields fields;
    const char* end = line;
    while (*end != '\0' && !is_space(*end)) ++end;
    fields.word.assign(line, end);
    // The loop below relies on scan_integer to move cursor past each number it reads, since
    // nothing else advances it.
    const char* cursor = end;
    while (fields.numbers.size() < 3) {
        std::optional<int32_t> number = scan_integer(cursor);
        if (!number) break;
        fields.numbers.push_back(*number);
    }
    return fields;
}

uint8_t color_value(int32_t value) {
    // The check comes before the narrowing, which would otherwise turn 256 into 0.
    if (value < 0 || value > 255) fatal_error("bad R, G and/or B value.");
    return static_cast<uint8_t>(value);
}

}  // namespace

std::vector<ColorRule> parse_color_rules(std::FILE* stream, uint32_t max_index) {
    std::vector<ColorRule> rules;
    std::array<char, 1024> piece{};  // fgets keeps at most 1023 characters and a NUL
    while (std::fgets(piece.data(), static_cast<int>(piece.size()), stream) != nullptr) {
        const std::optional<LineFields> fields = scan_line(piece.data());
        if (!fields) break;
        const std::vector<int32_t>& n = fields->numbers;
        // Scanning stops at the first text that is no number, so "7 10 x" counts as a grey rule of
        // 10, while "7 10 20 x" has two numbers and is refused. The check also guarantees that
        // n[0] exists.
        if (n.size() != 1 && n.size() != 3) fatal_error("bad color specification.");
        ColorRule rule;
        rule.red = color_value(n[0]);
        rule.green = n.size() == 3 ? color_value(n[1]) : rule.red;
        rule.blue = n.size() == 3 ? color_value(n[2]) : rule.red;
        // The colour is already set here. The callback changes only the two bounds and pushes a
        // copy, so a list of two items gives two rules of one colour.
        for_each_range_item(fields->word, max_index, [&](size_t first, size_t last) {
            rule.first = static_cast<uint32_t>(first);
            rule.last = static_cast<uint32_t>(last);
            rules.push_back(rule);
        });
    }
    return rules;
}

std::vector<ColorRule> read_color_rules(const std::string& path, uint32_t max_index,
                                        const std::string& open_failure_message) {
    if (!path.empty() && path[0] == '-') return parse_color_rules(stdin, max_index);
    FileHandle file = open_file(path, "r");
    if (!file) fatal_error(open_failure_message);
    return parse_color_rules(file.get(), max_index);
}

void read_color_spec(const std::string& path, std::vector<uint8_t>& defined,
                     std::vector<uint16_t>& red, std::vector<uint16_t>& green,
                     std::vector<uint16_t>& blue) {
    constexpr uint32_t kLastIndex = 65535;
    const std::vector<ColorRule> rules =
        read_color_rules(path, kLastIndex, path + " : file not found.");
    defined.assign(kLastIndex + 1, 0);
    red.assign(kLastIndex + 1, 0);
    green.assign(kLastIndex + 1, 0);
    blue.assign(kLastIndex + 1, 0);
    for (const ColorRule& rule : rules) {
        // The bound is inclusive and last can be 65535, so the counter has to be wider than 16
        // bits for the loop to end.
        for (uint32_t i = rule.first; i <= rule.last; ++i) {
            defined[i] = 1;
            // The factor 257 stretches 0..255 over the full 16-bit range: 255 becomes 65535 and
            // 128 becomes 32896.
            red[i] = static_cast<uint16_t>(rule.red * 257);
            green[i] = static_cast<uint16_t>(rule.green * 257);
            blue[i] = static_cast<uint16_t>(rule.blue * 257);
        }
    }
}
