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
