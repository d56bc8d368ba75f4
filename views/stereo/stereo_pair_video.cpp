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

int body(int argc, char** argv) {
    VideoOptions options = parse_options(argc, argv);
    SampleColor background = read_background_color();
    FrameZbufList list = read_frame_zbuffer_list(stdin);
    ViewBox box = union_view_box(list, {-options.angle, options.angle});
    if (3.0 * options.fps * box.width() * box.height() > 2147483647.0) fatal_error(kBadFps);
    if (options.hook_tiff) check_hook_path(*options.hook_tiff, options.avi_path, list);

    AviStereoWriter avi(options.avi_path, static_cast<uint32_t>(box.width()),
                        static_cast<uint32_t>(box.height()), options.quality, options.fps);
    ImageRows depth(list.width, list.height);
    RgbPlanes minus(list.width, list.height), plus(list.width, list.height);
    RgbPlanes minus_cut(box.width(), box.height()), plus_cut(box.width(), box.height());
    std::optional<FrameHook> hook;
    if (options.hook_tiff) hook.emplace(*options.hook_tiff, options.hook_words);

    LoadedEntry loaded;
    int32_t number = 0;
    for (const FrameZbufEntry& entry : list.entries) {
        load_entry(entry, list.width, list.height, hook.has_value(), loaded);
        SampleColor scaled = scale_background(background, loaded.bits);
        ViewSource source = loaded.source(entry);
        render_rotated_view(source, -options.angle, scaled, depth, minus);
        render_rotated_view(source, options.angle, scaled, depth, plus);
        cut_view(minus, box, minus_cut);
        cut_view(plus, box, plus_cut);
        if (hook) {
            hook->run(number, 0, entry.name, loaded.bits, loaded.description, minus_cut);
            hook->run(number, 1, entry.name, loaded.bits, loaded.description, plus_cut);
        }
        avi.write_frames(loaded.bits, minus_cut, plus_cut);
        ++number;
    }
    if (hook) hook->remove_image();
    avi.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(body, argc, argv, "cell memory allocation error.");
}
