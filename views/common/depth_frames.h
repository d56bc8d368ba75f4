// The frame/Z-buffer output of the depthframes builds of the view renderers: every frame
// becomes an uncompressed TIFF of its own (grey when every pixel is grey, else RGB, with a
// description of the view), optionally a Z-buffer TIFF beside it, and one list line on the
// standard output:
//   with Z-buffers:    frame \t description \t x1 \t y1 \t x2 \t y2 \t zbuffer \t zmin \t zmax
//                      \t depth per Z unit \n
//   without:           frame \t description \t x1 \t y1 \t x2 \t y2 \n
// Frame and Z-buffer paths come from printf patterns given the frame number, which starts at
// 0 and runs on across the whole run. With Z-buffers the box edges (and any polylines of the
// caller) go into the Z-buffer's line data instead of the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "render/view_frame.h"
#include "render/zbuffer_tiff.h"
#include "views/common/bev_settings.h"

// Checks the frame path pattern of the command line: at most one integer conversion, else
// the program ends with "bad format.".
void check_frame_pattern(const std::string& pattern);

// Reads BEV_ZBF, the Z-buffer path pattern: nothing when unset; at most one integer
// conversion, else "bad value in BEV_ZBF.".
std::optional<std::string> read_bev_zbf();

class DepthFrameWriter {
public:
    // frame_pattern checked by check_frame_pattern; zbuffer_bits 8 or 16 (full scale 255 or
    // 65535); the box edges are drawn (or handed to the Z-buffer) when `box` differs from
    // `background`.
    DepthFrameWriter(std::string frame_pattern, std::optional<std::string> zbuffer_pattern,
                     int zbuffer_bits, const BevColor& background, const BevColor& box);

    // True when Z-buffers are written: lines of the caller then go to `write`, not the frame.
    bool zbuffers() const { return zbuffer_pattern_.has_value(); }

    // Outputs the shaded frame: without Z-buffers draws the box edges into it; measures it;
    // writes the frame TIFF, prints the list line and writes the Z-buffer TIFF with `lines`
    // (may be null) before the box edges in its line data. The depth plane is spent.
    void write(ViewFrame16& frame, const std::string& description,
               const ZbufPolylineList* lines = nullptr);

private:
    std::string frame_pattern_;
    std::optional<std::string> zbuffer_pattern_;
    int zbuffer_bits_;
    BevColor box_;
    bool with_box_;
    int32_t number_ = 0;
};
