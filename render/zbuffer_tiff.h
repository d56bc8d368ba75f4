// The Z-buffer TIFF of a view and its line data. The Z-buffer keeps the depth of every pixel
// of a view frame as an unsigned sample scaled over the view's depth range (0 for the far end
// and for pixels not drawn, larger nearer the viewer); its ImageDescription carries the line
// data: polylines of the view (the box edges, a cut rectangle) in frame coordinates with their
// depth in Z-buffer units, one header line "count\tR\tG\tB\n" and one "x\ty\tdepth\n" line per
// point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/view_frame.h"

// One polyline of the line data: its colour and its world points.
struct ZbufPoint {
    float x, y, z;
};

struct ZbufPolyline {
    uint8_t R = 0, G = 0, B = 0;
    std::vector<ZbufPoint> points;
};

using ZbufPolylineList = std::vector<ZbufPolyline>;

// The box colour word: a top byte of 1 asks for the box edges, the low three bytes are R, G, B.
inline uint32_t zbuffer_box_word(bool with_box, int R, int G, int B) {
    return with_box ? 0x1000000u | uint32_t(R & 255) << 16 | uint32_t(G & 255) << 8 |
                          uint32_t(B & 255)
                    : 0u;
}

// The drawn box and depth range of a view: filled from view_frame_extent by the caller and
// widened by the writers by the box corners and the polyline points.
struct ZbufRange {
    int32_t xmin, ymin;
    double zmin;
    int32_t xmax, ymax;
    double zmax;
};

inline ZbufRange zbuffer_range(const FrameExtent& extent) {
    return {extent.xmin, extent.ymin, extent.zmin, extent.xmax, extent.ymax, extent.zmax};
}

// Writes the Z-buffer of the frame's current view to `name` at 16 bits per sample: the
// polylines of `list` (may be null) and, when the box word asks for them, the six box
// polylines go into the line data. The range is widened and left for the caller to print.
// With equal depths (or nothing in range) every sample is 0. Only the depth plane, the world
// box and the view are read. Write failures end the program ("<name> : file not stored.").
template <class Sample>
void write_zbuffer_tiff(const std::string& name, const ViewFrameT<Sample>& frame,
                        uint32_t boxword, const ZbufPolylineList* list, ZbufRange& range);

// The same with 8-bit samples (255 for the near end).
template <class Sample>
void write_zbuffer_tiff8(const std::string& name, const ViewFrameT<Sample>& frame,
                         uint32_t boxword, const ZbufPolylineList* list, ZbufRange& range);

// Appends one polyline to the line data text: its header and its points mapped with the
// frame's view, depths as depth * o + m. Ends the program with "string memory allocation
// error." when the text cannot grow.
template <class Sample>
void append_line_data(std::string& text, const ViewFrameT<Sample>& frame, int R, int G, int B,
                      double o, double m, const std::vector<ZbufPoint>& points);
