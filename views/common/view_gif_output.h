// The GIF output of the environment-configured stack view renderers: one animated GIF of
// S x S frames (the standard output when the name begins with a minus sign) whose global table
// is the grey ramp, the optional BEV_LOG log with one line per frame and the closing line of
// the union of the drawn areas, and, in the builds with a writer thread, the hand-over of each
// frame to that thread. Grey frames are written as indices into the global table, colour
// frames with a local table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/output_file.h"
#include "render/view_frame.h"
#include "views/common/gif_writer_thread.h"

class ViewGifOutput {
public:
    // In this order: the writer's spare planes (writer_thread), the log (open_bev_log), the
    // GIF file ("GIF file not stored.") and its header, the writer thread.
    ViewGifOutput(const std::string& gif_path, int32_t size, bool writer_thread);

    // Writes the frame as the next image and, with a log, the frame's line "index\taz\tel\t
    // x1\ty1\tx2\ty2\n" (the drawn area of the extent); with a writer thread the line is
    // written under its lock before the image, else after it. Widens the union of the drawn
    // areas by the extent's.
    void put(ViewFrame& frame, const FrameExtent& extent, int64_t index, double azimuth,
             double elevation);

    // Stops the writer, writes the GIF trailer and stores the file; with a log, writes the
    // union line when some frame drew anything and stores the log.
    void finish();

private:
    std::unique_ptr<GifWriterThread> writer_;
    std::optional<OutputFile> log_;
    OutputFile gif_;
    int32_t x1_, y1_, x2_, y2_;  // union of the drawn areas, empty at first
};
