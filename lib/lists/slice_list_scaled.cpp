#include "lists/slice_list_scaled.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "error/error.h"
#include "lists/slice_list.h"

namespace {

// White space as the C library's scanning sees it ("\r" included).
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space from `at`, then the word (a run of other characters); returns the word.
std::string_view next_word(std::string_view line, size_t* at) {
    size_t start = *at;
    while (start < line.size() && is_space(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !is_space(line[end]) && line[end] != '\0') ++end;
    *at = end;
    return line.substr(start, end - start);
}

// Reads a real number as "%lf" does, from `at` (leading white space skipped); false when no
// number starts there.
bool next_number(std::string_view line, size_t* at, double* value) {
    size_t start = *at;
    while (start < line.size() && is_space(line[start])) ++start;
    // strtod wants a terminated string: the rest of a line is short (a name-file line is
    // limited in length).
    const std::string rest(line.substr(start));
    char* end = nullptr;
    const double number = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) return false;
    *value = number;
    *at = start + static_cast<size_t>(end - rest.c_str());
    return true;
}

}  // namespace

bool parse_base_step(std::string_view line, double* base, double* step) {
    size_t at = 0;
    next_word(line, &at);
    double b = 0, s = 1.0;
    if (!next_number(line, &at, &b)) {
        *base = 0;
        *step = 1.0;
        return true;
    }
    // A value that is not finite would turn every sample of the slice into NaN or infinity.
    if (!next_number(line, &at, &s) || !std::isfinite(b) || !std::isfinite(s)) return false;
    *base = b;
    *step = s;
    return true;
}

ScaledSliceList read_slice_list_scaled(const std::string& directory, const std::string& nbs) {
    ScaledSliceList scaled;
    SliceList list;
    std::vector<double> bases, steps;
    if (slice_list_form(nbs) == SliceListForm::name_file) {
        std::vector<std::string> names;
        for (const std::string& line : read_name_file_lines(nbs)) {
            size_t at = 0;
            names.emplace_back(next_word(line, &at));
            double base = 0, step = 1.0;
            if (!parse_base_step(line, &base, &step)) {
                // The slices listed before the bad line are read first, as a list read line
                // by line would.
                names.pop_back();
                make_slice_list(directory, names);
                fatal_error_at(nbs, "missing base or step.");
            }
            bases.push_back(base);
            steps.push_back(step);
        }
        list = make_slice_list(directory, names);
    } else {
        // Every entry has the same scale, so sorting the paths sorts the whole entries.
        list = read_slice_list(directory, nbs);
    }
    try {
        scaled.entries.resize(list.count());
    } catch (const std::bad_alloc&) {
        fatal_error_at(directory + "/", "no memory for paths.");
    }
    for (size_t i = 0; i < list.count(); ++i) {
        SliceListEntry& entry = scaled.entries[i];
        entry.path = std::move(list.paths[i]);
        if (!bases.empty()) {
            entry.base = bases[i];
            entry.step = steps[i];
        }
    }
    scaled.name_offset = list.name_offset;
    scaled.max_width = list.max_width;
    scaled.max_height = list.max_height;
    scaled.max_bits = list.max_bits;
    return scaled;
}
