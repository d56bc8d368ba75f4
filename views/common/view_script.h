// The view-line scripts of the view renderers, read from the standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// One script line, read as fgets reads into a buffer of most + 1 bytes: up to `most`
// characters, the newline included when it fits (a longer line goes on in the next call).
// False at the end of the input.
bool read_script_line(std::string& line, size_t most = 1023);

// One view line of the renderers that step an azimuth and an elevation.
struct AngleViewLine {
    double az0 = 0, el0 = 0, daz = 0, del = 0;
    int32_t count = 1;
};

// Scans "%lf %lf %lf %lf %d": 2 fields give one frame, 5 a run of frames; any other count
// skips the line.
std::optional<AngleViewLine> parse_angle_view_line(const std::string& line);

// Calls frame(az, el) (degrees) for every frame of the script on the standard input: frame k
// of a line is seen from az0 + k daz, el0 + k del.
template <class Frame>
void for_each_script_view(const Frame& frame) {
    std::string line;
    while (read_script_line(line)) {
        const std::optional<AngleViewLine> view = parse_angle_view_line(line);
        if (!view) continue;
        for (int32_t i = 0; i < view->count; ++i)
            frame(view->az0 + i * view->daz, view->el0 + i * view->del);
    }
}

// A run of frames of the stack views: frame k (0 <= k < count) has the index t0 + k * dt
// (a threshold or a cut, formed in 64 bits so that no step overflows) and the angles
// az0 + k * daz, el0 + k * del (degrees).
struct IndexedViewLine {
    int32_t t0 = 0, dt = 0, count = 1;
    double az0 = 0, el0 = 0, daz = 0, del = 0;
};

// Scans "%d %lf %lf %d %lf %lf %d": 3 fields give one frame, 7 a run of frames; any other
// count skips the line (nothing).
std::optional<IndexedViewLine> parse_indexed_view_line(const std::string& line);

// Calls frame(index, az, el) for every frame of the script on the standard input, lines of
// at most 1023 characters.
template <class Frame>
void for_each_indexed_view(const Frame& frame) {
    std::string line;
    while (read_script_line(line)) {
        const std::optional<IndexedViewLine> view = parse_indexed_view_line(line);
        if (!view) continue;
        for (int32_t i = 0; i < view->count; ++i)
            frame(int64_t(view->t0) + int64_t(i) * view->dt, view->az0 + i * view->daz,
                  view->el0 + i * view->del);
    }
}
