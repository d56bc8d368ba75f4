// The view script of the stack view renderers: lines on the standard input that each give one
// frame or a run of frames, a first integer (threshold or cut index), an azimuth and an
// elevation with their steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Reads one script line as fgets reads into a 1024-byte buffer: up to 1023 characters, the
// newline included when it fits. False at the end of the input.
bool read_script_line(std::string& line);

// A run of frames: frame k (0 <= k < count) has index t0 + k * dt and the angles
// az0 + k * daz, el0 + k * del (degrees).
struct ViewLine {
    int32_t t0 = 0, dt = 0, count = 1;
    double az0 = 0, el0 = 0, daz = 0, del = 0;

    // The frame's index in 64 bits, so that no step overflows.
    int64_t index(int32_t k) const { return int64_t(t0) + int64_t(k) * dt; }
    double azimuth(int32_t k) const { return az0 + k * daz; }
    double elevation(int32_t k) const { return el0 + k * del; }
};

// Scans "%d %lf %lf %d %lf %lf %d": 3 fields give one frame, 7 a run of frames; any other
// count skips the line (nothing).
std::optional<ViewLine> parse_view_line(const std::string& line);
