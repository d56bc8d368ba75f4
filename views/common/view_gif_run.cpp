/*
 * Produces the animated GIF of a run and its optional log, where the caller supplies the leading
 * text of each log line. Construction writes the header and only then starts the writer thread, if
 * one is wanted; emit outputs one frame and merges its box into the union, and finish closes both
 * outputs. Images and trailer share one stream, so finish stops the writer before touching it.
 */
#include "views/common/view_gif_run.h"

#include <algorithm>

#include "gif/gif_frame.h"
#include "gif/gif_write.h"
#include "views/common/bev_settings.h"

namespace {

std::unique_ptr<GifWriterThread> make_writer(int32_t size, bool writer_thread) {
    if (!writer_thread) return nullptr;
    return std::make_unique<GifWriterThread>(size);
}

OutputFile open_gif(const std::string& name) {
    // An empty name is not taken for standard output but goes to OutputFile as a file name.
    if (!name.empty() && name[0] == '-')
        return OutputFile::standard_output("GIF file not stored.");
    return OutputFile(name, "GIF file not stored.");
}

}  // namespace

ViewGifRun::ViewGifRun(int32_t size, bool writer_thread, const std::string& gif)
    : writer_(make_writer(size, writer_thread)), log_(open_bev_log()), gif_(open_gif(gif)),
      x1_(size), y1_(size) {
    GifColorTable ramp;
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint8_t(i);
    write_gif_header(gif_.stream(), size, size, &ramp);
    if (writer_) writer_->start(gif_.stream());
}

void ViewGifRun::emit(ViewFrame& frame, const FrameExtent& e, const std::string& log_prefix) {
    // The thread's hand-over runs this under its lock, so the line cannot land inside an image.
    auto log_line = [&] {
        if (log_)
            std::fprintf(log_->stream(), "%s\t%d\t%d\t%d\t%d\n", log_prefix.c_str(), e.xmin,
                         e.ymin, e.xmax, e.ymax);
    };
    if (writer_) {
        writer_->hand_over(frame.red, frame.green, frame.blue, e.grey, log_line);
    } else {
        std::FILE* file = gif_.stream();
        if (e.grey) write_gif_image(file, 0, 0, nullptr, frame.red);
        else write_gif_image_lut(file, 0, 0, frame.red, frame.green, frame.blue);
        log_line();
    }
    // Boxes (10, 20)-(50, 60) and (30, 5)-(70, 40) merge into (10, 5)-(70, 60).
    x1_ = std::min(x1_, e.xmin), y1_ = std::min(y1_, e.ymin);
    x2_ = std::max(x2_, e.xmax), y2_ = std::max(y2_, e.ymax);
}

void ViewGifRun::finish() {
    if (writer_) writer_->stop();
    close_gif_lut(gif_.stream());
    gif_.commit();
    if (!log_) return;
    if (x1_ <= x2_ && y1_ <= y2_) std::fprintf(log_->stream(), "%d\t%d\t%d\t%d\n", x1_, y1_, x2_, y2_);
    log_->commit();
}
