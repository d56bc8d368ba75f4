// The GIF output of the view renderers' GIF builds: the animated GIF (a grey ramp as global
// table; grey frames index it, colour frames carry a local table), the log of BEV_LOG with a
// line per frame and the union of the drawn boxes at the end, and, in the builds with a writer
// thread, the hand-over of every frame to that thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/output_file.h"
#include "render/view_frame.h"
#include "views/common/gif_writer_thread.h"

class GifViewOutput {
public:
    // In this order: the writer's spare planes (writer_thread; "buffer memory allocation
    // error."), the log (BEV_LOG), the GIF ("-" or any name beginning with "-": the standard
    // output; "GIF file not stored.") and its header, the writer thread.
    GifViewOutput(const std::string& gif, int32_t size, bool writer_thread);

    // Outputs a finished frame with its extent: without a writer thread the image, then the
    // log line; with one, the log line (after the previous image is complete), then the
    // hand-over. log_line(stream) writes the frame's line when logging.
    void write(ViewFrame& frame, const FrameExtent& extent,
               const std::function<void(std::FILE*)>& log_line);

    // write() for a frame seen from az, el (degrees): its extent measured, its log line
    // "%lg\t%lg\t%d\t%d\t%d\t%d\n" with the angles and the drawn box.
    void write_view(ViewFrame& frame, double az, double el);

    // Stops the writer, writes the trailer and commits the GIF, then writes the union line
    // (when any frame drew something) and commits the log.
    void finish();

private:
    std::unique_ptr<GifWriterThread> writer_;
    std::optional<OutputFile> log_;
    OutputFile gif_;
    int32_t x1_, y1_, x2_, y2_;  // union of the drawn boxes
};

// The log line of the views whose frames carry an index (threshold or cut):
// "index\taz\tel\tx1\ty1\tx2\ty2\n" with the drawn box of the extent.
void write_view_log_line(std::FILE* log, int64_t index, double az, double el,
                         const FrameExtent& extent);
