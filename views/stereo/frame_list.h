// The frame/Z-buffer list that the depth-frame renderers print: one line per frame naming the
// frame TIFF, an optional name of up to three words, the object box, the Z-buffer TIFF, the
// depth range and the depth per Z-buffer unit. The stereo programs read the whole list first,
// since the common box of all their views depends on every entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One accepted list line. A Z-buffer value v stands for the depth z1 + unit * v; depth grows
// towards the viewer and v = 0 marks the background, which thus lies at depth z1.
struct FrameZbufEntry {
    std::string frame_path;
    std::string zbuffer_path;
    std::optional<std::string> name;  // the description words joined by tabs
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // object box, both ends included
    double z1 = 0, z2 = 0;                   // depth range, z1 < z2
    double unit = 0;                         // depth per Z-buffer unit, > 0
};

struct FrameZbufList {
    std::vector<FrameZbufEntry> entries;  // in line order, never empty
    int32_t width = 0;                    // common size of every frame and Z-buffer
    int32_t height = 0;
};

// Reads the width and height of a TIFF file (its header only), ending the program with the
// reader's message when it cannot. `is_frame` tells the frame (colour reader) from the
// Z-buffer (grey reader).
using TiffSizeProbe =
    std::function<void(const std::string& path, bool is_frame, int32_t* width, int32_t* height)>;

// The probe of the real files: read_tiff_rgb for frames, read_tiff for Z-buffers.
void probe_tiff_size(const std::string& path, bool is_frame, int32_t* width, int32_t* height);

// Reads the whole list from `in` to its end, checking every line and the sizes of the files it
// names (through `probe`). Every fault ends the program with its message; nothing comes back
// for a stream without lines ("no frame- and Z-buffers.").
FrameZbufList read_frame_zbuffer_list(std::FILE* in, const TiffSizeProbe& probe = probe_tiff_size);
