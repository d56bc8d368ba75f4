/*
 * Turns finished view frames into an animated GIF plus an optional log. The constructor opens the
 * outputs and writes the header before any image can follow; write then sends each frame either
 * straight to the file or to the writer thread, and widens the union box kept for the last log
 * line. finish has to come last, because it ends the writer before it adds the trailer and
 * commits.
 */
#include "views/common/gif_views.h"

#include <algorithm>

#include "gif/gif_frame.h"
#include "gif/gif_write.h"
#include "views/common/bev_settings.h"

namespace {

std::unique_ptr<GifWriterThread> make_writer(int32_t size, bool writer_thread) {
    return writer_thread ? std::make_unique<GifWriterThread>(size) : nullptr;
}

OutputFile open_gif(const std::string& gif) {
    return gif[0] == '-' ? OutputFile::standard_output("GIF file not stored.")
                         : OutputFile(gif, "GIF file not stored.");
}

}  // namespace

// The union starts inverted (minimum at size, maximum at -1), so the first drawn box replaces it
// entirely.
GifViewOutput::GifViewOutput(const std::string& gif, int32_t size, bool writer_thread)
    : writer_(make_writer(size, writer_thread)), log_(open_bev_log()), gif_(open_gif(gif)),
      x1_(size), y1_(size), x2_(-1), y2_(-1) {
    GifColorTable ramp;
    // Entry i is grey i, which lets the red plane of a grey frame serve directly as index data.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint8_t(i);
    write_gif_header(gif_.stream(), size, size, &ramp);
    if (writer_) writer_->start(gif_.stream());
}

void GifViewOutput::write(ViewFrame& frame, const FrameExtent& e,
                          const std::function<void(std::FILE*)>& log_line) {
    auto log = [&] {
        if (log_) log_line(log_->stream());
    };
    if (writer_) {
        // The planes are exchanged here, so afterwards the frame no longer holds this picture; its
        // extent must be measured beforehand.
        writer_->hand_over(frame.red, frame.green, frame.blue, e.grey, log);
    } else {
        std::FILE* file = gif_.stream();
        if (e.grey) write_gif_image(file, 0, 0, nullptr, frame.red);
        else write_gif_image_lut(file, 0, 0, frame.red, frame.green, frame.blue);
        log();
    }
    x1_ = std::min(x1_, e.xmin), y1_ = std::min(y1_, e.ymin);
    x2_ = std::max(x2_, e.xmax), y2_ = std::max(y2_, e.ymax);
}

void GifViewOutput::write_view(ViewFrame& frame, double az, double el) {
    const FrameExtent e = view_frame_extent(frame);
    // Capturing e by reference is sound because the line is written before write returns, with or
    // without the writer thread.
    write(frame, e, [&](std::FILE* log) {
        std::fprintf(log, "%lg\t%lg\t%d\t%d\t%d\t%d\n", az, el, e.xmin, e.ymin, e.xmax, e.ymax);
    });
}

void GifViewOutput::finish() {
    if (writer_) writer_->stop();
    close_gif_lut(gif_.stream());
    gif_.commit();
    if (!log_) return;
    // Still inverted bounds mean that nothing was drawn, and the union line is left out.
    if (x1_ <= x2_ && y1_ <= y2_)
        std::fprintf(log_->stream(), "%d\t%d\t%d\t%d\n", x1_, y1_, x2_, y2_);
    log_->commit();
}

void write_view_log_line(std::FILE* log, int64_t index, double az, double el,
                         const FrameExtent& e) {
    std::fprintf(log, "%lld\t%lg\t%lg\t%d\t%d\t%d\t%d\n", static_cast<long long>(index), az, el,
                 e.xmin, e.ymin, e.xmax, e.ymax);
}
