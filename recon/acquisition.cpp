/*
 * Turns a camera run's directory and log into data whose parts agree with each other. The
 * directory scan comes first, because reading the log needs its result: a log line is kept only if
 * its number was found among the raw images. Unusable directories end in a fatal error, while log
 * lines that don't scan or don't match are dropped silently. The remaining functions work on the
 * resulting lines alone and keep no state, pairing an acquisition time with a flat image and
 * turning angle text into a number.
 */
#include "acquisition.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>

#include "error/error.h"
#include "platform/directory.h"
#include "platform/file_handle.h"
#include "text/numbers.h"

namespace {

constexpr const char* kLogName = "output.log";
constexpr const char* kRawPattern = "q[0-9]*[0-9].img";

bool same_letters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The sequence number of a raw image name ('q' or 'Q', more than 5 characters, ending in
// ".img"): the integer from its second character on, 0 without digits. Nothing for another
// name.
std::optional<int64_t> raw_number(const std::string& name) {
    // The length test rules out a bare "q.img", which has exactly 5 characters.
    if (name.size() <= 5 || (name[0] != 'q' && name[0] != 'Q')) return std::nullopt;
    if (!same_letters(name.substr(name.size() - 4), ".img")) return std::nullopt;
    return lenient_integer(name.c_str() + 1);
}

[[noreturn]] void scan_failure(const std::string& directory, const std::string& entry,
                               const char* message) {
    fatal_error(format("%s/%s : %s", directory.c_str(), entry.c_str(), message));
}

// Sets `slot` to `name` unless it is taken already: a second entry is "duplicated file.".
void take_unique(const std::string& directory, const std::string& name, std::string& slot) {
    if (!slot.empty()) scan_failure(directory, name, "duplicated file.");
    slot = name;
}

// The cast matters because isspace is undefined for a negative char other than EOF.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Scans "%d %lf %s %d" from `text`; false unless all four fields are read.
bool scan_log_line(const char* text, RunLogLine& line) {
    // p moves through the text field by field, so "12 3.5 90 1" gives number 12, time 3.5, angle
    // text "90" and kind 1. Text after the fourth field is ignored.
    const char* p = text;
    const std::optional<int32_t> number = scan_integer(p);
    if (!number) return false;
    char* end = nullptr;
    const double time = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
    while (is_blank(*p)) ++p;
    const char* word = p;
    while (*p && !is_blank(*p)) ++p;
    if (p == word) return false;
    std::string angle_text(word, size_t(p - word));
    const std::optional<int32_t> kind = scan_integer(p);
    if (!kind) return false;
    // Assigned only once all four fields are read, so a failed scan leaves the caller's line
    // untouched.
    line.number = *number;
    line.time = time;
    line.angle_text = std::move(angle_text);
    line.kind = *kind;
    return true;
}

}  // namespace

AcquisitionFiles scan_acquisition_dir(const std::string& directory) {
    std::optional<std::vector<std::string>> entries;
    if (!directory.empty()) entries = list_directory(directory);
    if (!entries) scan_failure(directory, "", "directory not open.");

    AcquisitionFiles files;
    files.directory = directory;
    std::string short_dark, long_dark;
    // Stays -1 if no raw name has a number of at least 0; a lone "q-3.img" therefore counts as no
    // image.
    int64_t largest = -1;
    for (const std::string& name : *entries) {
        if (same_letters(name, kLogName)) {
            take_unique(directory, name, files.log_name);
        } else if (same_letters(name, "d.img")) {
            take_unique(directory, name, short_dark);
        } else if (same_letters(name, "dark.img")) {
            take_unique(directory, name, long_dark);
        } else if (const std::optional<int64_t> n = raw_number(name)) {
            if (*n > largest) largest = *n;
        }
    }
    if (files.log_name.empty()) scan_failure(directory, kLogName, "log file not found.");
    if (short_dark.empty() && long_dark.empty())
        scan_failure(directory, "dark.img", "dark-image file not found.");
    if (largest < 0) scan_failure(directory, kRawPattern, "I0- and/or I-image file not found.");
    // Having both dark images is no error: "d.img" wins over "dark.img".
    files.dark_name = short_dark.empty() ? long_dark : short_dark;
    // A number read as the largest integer (saturated) is not below the count.
    files.count = largest < std::numeric_limits<int64_t>::max() ? largest + 1 : largest;

    // A second pass, since the count must be known before numbers are checked against it. With q0
    // and q7 the count is 8 although the map holds two entries, so gaps are normal.
    for (const std::string& name : *entries) {
        const std::optional<int64_t> n = raw_number(name);
        if (!n || *n < 0) continue;
        // Reached only by a saturated number, where the count equals the number itself instead of
        // exceeding it by one.
        if (*n >= files.count) scan_failure(directory, name, "bad sequence number.");
        try {
            // emplace keeps the first entry and reports a clash, which catches names such as
            // "q1.img" and "q01.img" that differ but give the same number.
            if (!files.names.emplace(*n, name).second)
                scan_failure(directory, name, "duplicated sequence number.");
        } catch (const std::bad_alloc&) {
            scan_failure(directory, name, "no memory for raw file(s).");
        }
    }
    return files;
}

std::vector<RunLogLine> read_run_log(const AcquisitionFiles& files) {
    const std::string path = files.path(files.log_name);
    const FileHandle file = open_file(path, "r");
    std::FILE* const log = file.get();
    if (!log) fatal_error(path + " : file not found.");
    std::vector<RunLogLine> lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, log)) {
        RunLogLine line;
        if (!scan_log_line(buffer, line)) continue;
        // A number below the count can still fall in a gap, hence the additional lookup in the
        // map.
        if (line.number < 0 || line.number >= files.count || (line.kind != 0 && line.kind != 1) ||
            files.names.count(line.number) == 0)
            continue;
        try {
            lines.push_back(std::move(line));
        } catch (const std::bad_alloc&) {
            fatal_error("no memory for log data list.");
        }
    }
    return lines;
}

bool read_log_angle(const RunLogLine& line, double& angle) {
    const char* text = line.angle_text.c_str();
    char* end = nullptr;
    angle = std::strtod(text, &end);
    // Trailing text is accepted, so "12deg" gives 12, but "nan" and "inf" are refused. The angle
    // is overwritten even when the result is false.
    return end != text && std::isfinite(angle);
}

bool has_flat(const std::vector<RunLogLine>& log) {
    for (const RunLogLine& line : log)
        if (line.kind == 0) return true;
    return false;
}

// The result refers into the log, so it is valid only while that vector is unchanged. Without a
// flat line the pointer stays null, so has_flat must hold before the call.
const RunLogLine& nearest_flat(const std::vector<RunLogLine>& log, double time) {
    const RunLogLine* best = nullptr;
    double best_gap = 0;
    for (const RunLogLine& line : log) {
        if (line.kind != 0) continue;
        const double gap = std::fabs(line.time - time);
        // The strict comparison keeps the earlier line on ties: for time 15, flats at 10 and 20
        // both have a gap of 5 and the first one stays.
        if (!best || gap < best_gap) {
            best = &line;
            best_gap = gap;
        }
    }
    return *best;
}
