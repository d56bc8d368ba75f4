// The GIF output of an environment-configured view renderer for one run: the frames of the view
// frame appended as images (grey frames as indices into the grey global table, colour frames
// with a local table), the BEV_LOG log with one line per frame and the union of the drawn
// boxes at the end, and, in the builds with a writer thread, the thread that writes each image
// while the next frame is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/output_file.h"
#include "render/view_frame.h"
#include "views/common/gif_writer_thread.h"

class ViewGifRun {
public:
    // In this order: the writer's spare planes when `writer_thread` ("buffer memory allocation
    // error."), the log of BEV_LOG, the GIF (a name beginning with a minus sign is the standard
    // output; "GIF file not stored.") with its header and grey ramp, the writer thread.
    ViewGifRun(int32_t size, bool writer_thread, const std::string& gif);

    // Appends the frame and writes its log line: `log_prefix`, then the drawn box
    // "\t%d\t%d\t%d\t%d\n". With a writer thread the log line is written under its lock and
    // the frame's planes change places with the spare set.
    void emit(ViewFrame& frame, const FrameExtent& extent, const std::string& log_prefix);

    // Stops the writer, writes the trailer and closes the GIF, then the union line (when some
    // frame drew anything) and closes the log.
    void finish();

private:
    std::unique_ptr<GifWriterThread> writer_;
    std::optional<OutputFile> log_;
    OutputFile gif_;
    int32_t x1_, y1_, x2_ = -1, y2_ = -1;
};
