/*
 * Reads view scripts from standard input one line at a time and turns each line into a start view
 * with steps and a frame count. Both parsers count the leading fields that scan and accept just
 * two counts, a short and a long form.
 */
#include "views/common/view_script.h"

#include <cstdio>

#include "text/numbers.h"

bool read_script_line(std::string& line, size_t most) {
    line.clear();
    int c;
    while (line.size() < most && (c = std::getc(stdin)) != EOF) {
        line.push_back(char(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

std::optional<AngleViewLine> parse_angle_view_line(const std::string& line) {
    AngleViewLine v;
    const char* c = line.c_str();
    int fields = 0;
    auto real = [&](double* out) {
        auto value = scan_real_at(c);
        if (value) *out = *value, ++fields;
        return bool(value);
    };
    // The chain stops at the first field that does not scan, so fields counts leading readable
    // values: "10 20 x 4 5" gives 2 and is taken as a single frame.
    real(&v.az0) && real(&v.el0) && real(&v.daz) && real(&v.del) && [&] {
        auto value = scan_integer(c);
        if (value) v.count = *value, ++fields;
        return bool(value);
    }();
    if (fields == 2) return AngleViewLine{v.az0, v.el0, 0, 0, 1};
    if (fields == 5) return v;
    return std::nullopt;
}

std::optional<IndexedViewLine> parse_indexed_view_line(const std::string& line) {
    IndexedViewLine v;
    const char* c = line.c_str();
    int fields = 0;
    auto integer = [&](int32_t* out) {
        auto value = scan_integer(c);
        if (value) *out = *value, ++fields;
        return bool(value);
    };
    auto real = [&](double* out) {
        auto value = scan_real_at(c);
        if (value) *out = *value, ++fields;
        return bool(value);
    };
    integer(&v.t0) && real(&v.az0) && real(&v.el0) && integer(&v.dt) && real(&v.daz) &&
        real(&v.del) && integer(&v.count);
    // The values follow the member order of the struct, not the order of the text: "40 30 60"
    // gives t0 40, dt 0, count 1, az0 30, el0 60.
    if (fields == 3) return IndexedViewLine{v.t0, 0, 1, v.az0, v.el0, 0, 0};
    if (fields == 7) return v;
    return std::nullopt;
}
