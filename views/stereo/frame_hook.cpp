/*
 * Passes a view through a user command by way of one TIFF file: the view is written, the shell
 * runs the command, and the result replaces the view if its size is unchanged. Runs that share a
 * path must not overlap, and the file stays until remove_image.
 */
#include "frame_hook.h"

#include <cstdio>

#include "error/error.h"
#include "platform/process.h"
#include "tiff/tiff_read_color.h"
#include "tiff/tiff_write.h"

FrameHook::FrameHook(std::string tiff_path, const std::vector<std::string>& words)
    : tiff_path_(std::move(tiff_path)) {
    for (const std::string& word : words) script_ += word + " ";
    // The data follow the user's words as the positional parameters, each one word.
    script_ += "\"$@\"";
}

void FrameHook::run(int32_t frame, int32_t eye, const std::optional<std::string>& name,
                    int32_t bits, const std::optional<std::string>& description,
                    RgbPlanes& view) const {
    int32_t w = view.red.width(), h = view.red.height();
    write_tiff_uncompressed_rgb(tiff_path_, w, h, bits, view.red, view.green, view.blue,
                                description);
    // The word after the script becomes $0, so "$@" starts with the TIFF path as $1.
    std::vector<std::string> argv = {"/bin/sh", "-c", script_, "stereo_pair_video", tiff_path_,
                                     std::to_string(frame), std::to_string(eye)};
    if (name) {
        size_t start = 0;
        for (;;) {
            size_t tab = name->find('\t', start);
            // Empty words are kept: "a\t\tb" gives three arguments, and an empty name gives one
            // empty argument.
            argv.push_back(name->substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
    }
    if (run_program(argv) != 0) fatal_error("hook command execution error.");
    int32_t rw = 0, rh = 0;
    RgbPlanes back;
    read_tiff_rgb(tiff_path_, &rw, &rh, nullptr, &back.red, &back.green, &back.blue, nullptr);
    if (rw != w || rh != h) fatal_error("hook image size not match.");
    view = std::move(back);
}

void FrameHook::remove_image() const { std::remove(tiff_path_.c_str()); }
