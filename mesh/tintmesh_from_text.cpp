// tintmesh_from_text: a ZCP mesh from text on the standard input: a line with the vertex
// and face counts, one line "x y z" per vertex, then one line "i j k" per face, optionally
// followed by a grey value or by R G B (else the default colour).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "error/error.h"
#include "platform/output_file.h"
#include "text/numbers.h"
#include "zcp_format.h"

namespace {

constexpr size_t kLongestLine = 1023;

// The next line of the standard input without its line end; nothing at the end of input
// or for a line longer than the reader takes.
std::optional<std::string> next_line(bool* too_long) {
    std::string line;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') line.push_back(char(c));
    if (c == EOF && line.empty()) return std::nullopt;
    *too_long = line.size() > kLongestLine;
    return line;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// A colour value: an unsigned decimal number not above 255.
std::optional<uint8_t> color_value(const std::string& text) {
    const std::optional<uint32_t> v = scan_unsigned(text.c_str());
    if (!v || *v > 255) return std::nullopt;
    return uint8_t(*v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) fatal_error("usage : tintmesh_from_text ZCP {R G B}");
    uint8_t fallback[3] = {255, 255, 255};
    if (argc == 5) {
        for (int i = 0; i < 3; ++i) {
            const auto v = color_value(argv[2 + i]);
            if (!v) fatal_error("bad face's default R, G and/or B values.");
            fallback[i] = *v;
        }
    }
    bool too_long = false;
    const auto first = next_line(&too_long);
    const auto counts = first && !too_long ? words_of(*first) : std::vector<std::string>{};
    const auto vertices = counts.size() >= 2 ? scan_unsigned(counts[0].c_str()) : std::nullopt;
    const auto faces = counts.size() >= 2 ? scan_unsigned(counts[1].c_str()) : std::nullopt;
    if (!vertices || !faces || *vertices == 0 || *faces == 0) {
        fatal_error("bad number of vertices and/or faces.");
    }
    const std::string out_path = argv[1];
    OutputFile out = out_path[0] == '-' ? OutputFile::standard_output("file not stored.")
                                        : OutputFile(out_path, "file not stored.");
    const std::string header = zcp_header(*vertices, *faces);
    out.write(header.data(), header.size());
    std::vector<uint8_t> record;
    for (uint32_t i = 0; i < *vertices; ++i) {
        const auto line = next_line(&too_long);
        if (!line || too_long) fatal_error("bad vertex.");
        const char* cursor = line->c_str();
        record.clear();
        for (int axis = 0; axis < 3; ++axis) {
            char* end = nullptr;
            const double v = std::strtod(cursor, &end);
            if (end == cursor) fatal_error("bad vertex.");
            cursor = end;
            put_le_f32(record, static_cast<float>(v));
        }
        out.write(record);
    }
    for (uint32_t i = 0; i < *faces; ++i) {
        const auto line = next_line(&too_long);
        if (!line || too_long) fatal_error("bad face.");
        const std::vector<std::string> words = words_of(*line);
        if (words.size() != 3 && words.size() != 4 && words.size() != 6) fatal_error("bad face.");
        uint32_t index[3];
        for (int c = 0; c < 3; ++c) {
            const auto v = scan_unsigned(words[c].c_str());
            if (!v || *v >= *vertices) fatal_error("bad face.");
            index[c] = *v;
        }
        uint8_t rgb[3] = {fallback[0], fallback[1], fallback[2]};
        for (size_t c = 3; c < words.size(); ++c) {
            const auto v = color_value(words[c]);
            if (!v) fatal_error("bad face.");
            if (words.size() == 4) {
                rgb[0] = rgb[1] = rgb[2] = *v;
            } else {
                rgb[c - 3] = *v;
            }
        }
        record.assign({rgb[0], rgb[1], rgb[2], 3});
        for (uint32_t c : index) put_le32(record, c);
        out.write(record);
    }
    out.commit();
    return 0;
}
