// stereo_pair_video: a frame/Z-buffer list (standard input) as a stereo video. Every entry is
// turned by -angle and +angle about the frame's vertical axis, both views are cut to the union
// box of all views, optionally handed to a hook command one after the other, and appended as
// one pair to a two-stream Motion-JPEG AVI file: the -angle view to stream 0, the +angle view
// to stream 1.
//
// The hook: with a TIFF path and command words after the AVI path, each view is written to
// that TIFF, the words run as a /bin/sh command with the TIFF path, the frame number, the eye
// (0 for -angle, 1 for +angle) and the entry's name words as its arguments, and the image the
// command leaves in the TIFF replaces the view. The TIFF is deleted at the end; it may not be
// the AVI file or any file of the list.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "avi_stereo_writer.h"
#include "error/error.h"
#include "frame_hook.h"
#include "frame_list.h"
#include "platform/ordered_work.h"
#include "stereo_views.h"

namespace {

constexpr const char* kUsage = "usage : stereo_pair_video angle quality FPS AVI {TIFF hook}";
constexpr const char* kBadFps = "bad frame per second (FPS).";

struct VideoOptions {
    double angle = 0;
    int quality = 0;
    double fps = 0;
    std::string avi_path;
    std::optional<std::string> hook_tiff;
    std::vector<std::string> hook_words;
};

VideoOptions parse_options(int argc, char** argv) {
    if (argc != 5 && argc < 7) fatal_error(kUsage);
    VideoOptions o;
    o.angle = parse_view_angle(argv[1], true);
    long quality = std::strtol(argv[2], nullptr, 10);
    if (quality < 1 || quality > 100) fatal_error("bad quality.");
    o.quality = static_cast<int>(quality);
    o.fps = std::strtod(argv[3], nullptr);
    if (!std::isfinite(o.fps) || o.fps < 1000000.0 / 2147483647.0) fatal_error(kBadFps);
    o.avi_path = argv[4];
    if (argc >= 7) {
        o.hook_tiff = argv[5];
        o.hook_words.assign(argv + 6, argv + argc);
    }
    return o;
}

// True when the two paths name one file (or would, once created).
bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code e1, e2;
    if (fs::exists(a, e1) && fs::exists(b, e2)) {
        std::error_code e;
        return fs::equivalent(a, b, e);
    }
    return fs::weakly_canonical(a, e1) == fs::weakly_canonical(b, e2);
}

// The hook TIFF is rewritten for every view and deleted at the end: it must not be the video
// or a frame or Z-buffer that the list names.
void check_hook_path(const std::string& tiff, const std::string& avi, const FrameZbufList& list) {
    bool clash = same_file(tiff, avi);
    for (const FrameZbufEntry& e : list.entries)
        clash = clash || same_file(tiff, e.frame_path) || same_file(tiff, e.zbuffer_path);
    if (clash) fatal_error("bad hook TIFF path.");
}

// What one thread needs to turn one entry: the entry's planes and the full-size views.
struct EntryWorker {
    LoadedEntry loaded;
    ImageRows depth;
    RgbPlanes minus, plus;
    EntryWorker(int32_t width, int32_t height)
        : depth(width, height), minus(width, height), plus(width, height) {}
};

// One entry of a batch on its way to the AVI: both views cut to the union box, then their
// compressed chunks.
struct EntrySlot {
    RgbPlanes minus_cut, plus_cut;
    std::vector<uint8_t> minus_chunk, plus_chunk;
    EntrySlot(int32_t width, int32_t height) : minus_cut(width, height), plus_cut(width, height) {}
};

// The run after start-up: the entries go through in batches, each entry of a batch read,
// turned, cut, handed to the hook and compressed on a thread of its own, and the batch's
// chunks are then written in list order. With a hook there is one thread, so that the hook
// runs view after view in list order.
class VideoRun {
public:
    VideoRun(const VideoOptions& options, SampleColor background, const FrameZbufList& list,
             const ViewBox& box, AviStereoWriter& avi)
        : options_(options), list_(list), box_(box), avi_(avi), background_(background) {
        if (options.hook_tiff) hook_.emplace(*options.hook_tiff, options.hook_words);
        uint64_t frame_bytes = 2ull * list.width * list.height * 11;
        uint64_t slot_bytes = 2ull * box.width() * box.height() * 6;
        threads_ = hook_ ? 1 : worker_count(list.entries.size(), frame_bytes + slot_bytes);
        for (unsigned t = 0; t < threads_; ++t) {
            workers_.emplace_back(list.width, list.height);
            slots_.emplace_back(box.width(), box.height());
        }
    }

    void run() {
        size_t count = list_.entries.size();
        for (size_t first = 0; first < count; first += threads_) {
            size_t batch = std::min<size_t>(threads_, count - first);
            run_in_item_order(batch, threads_, [&](size_t item, unsigned worker) {
                make_entry(first + item, workers_[worker], slots_[item]);
            });
            for (size_t item = 0; item < batch; ++item)
                avi_.write_frame_chunks(slots_[item].minus_chunk, slots_[item].plus_chunk);
        }
        if (hook_) hook_->remove_image();
    }

private:
    void make_entry(size_t number, EntryWorker& w, EntrySlot& slot) {
        const FrameZbufEntry& entry = list_.entries[number];
        load_entry(entry, list_.width, list_.height, hook_.has_value(), w.loaded);
        SampleColor scaled = scale_background(background_, w.loaded.bits);
        ViewSource source = w.loaded.source(entry);
        render_rotated_view(source, -options_.angle, scaled, w.depth, w.minus, &box_);
        render_rotated_view(source, options_.angle, scaled, w.depth, w.plus, &box_);
        cut_view(w.minus, box_, slot.minus_cut);
        cut_view(w.plus, box_, slot.plus_cut);
        if (hook_) {
            int32_t f = static_cast<int32_t>(number);
            hook_->run(f, 0, entry.name, w.loaded.bits, w.loaded.description, slot.minus_cut);
            hook_->run(f, 1, entry.name, w.loaded.bits, w.loaded.description, slot.plus_cut);
        }
        slot.minus_chunk = mjpeg_chunk_data(w.loaded.bits, slot.minus_cut, avi_.quality());
        slot.plus_chunk = mjpeg_chunk_data(w.loaded.bits, slot.plus_cut, avi_.quality());
    }

    const VideoOptions& options_;
    const FrameZbufList& list_;
    ViewBox box_;
    AviStereoWriter& avi_;
    SampleColor background_;
    std::optional<FrameHook> hook_;
    unsigned threads_ = 1;
    std::vector<EntryWorker> workers_;
    std::vector<EntrySlot> slots_;
};

int body(int argc, char** argv) {
    VideoOptions options = parse_options(argc, argv);
    SampleColor background = read_background_color();
    FrameZbufList list = read_frame_zbuffer_list(stdin);
    ViewBox box = union_view_box(list, {-options.angle, options.angle});
    if (3.0 * options.fps * box.width() * box.height() > 2147483647.0) fatal_error(kBadFps);
    if (options.hook_tiff) check_hook_path(*options.hook_tiff, options.avi_path, list);

    AviStereoWriter avi(options.avi_path, static_cast<uint32_t>(box.width()),
                        static_cast<uint32_t>(box.height()), options.quality, options.fps);
    VideoRun(options, background, list, box, avi).run();
    avi.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(body, argc, argv, "cell memory allocation error.");
}
