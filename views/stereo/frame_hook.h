// The per-view hook of the stereo video program: each view is written to the hook TIFF, the
// user's command runs on it and the image it leaves there becomes the view. The user's words
// are the command (run by /bin/sh); the data (the TIFF path, the frame and eye numbers, the
// entry's name words) reach it as separate arguments after them, which no shell parses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rotated_view.h"

class FrameHook {
public:
    // The command is the words joined by blanks; its arguments start with `tiff_path`.
    FrameHook(std::string tiff_path, const std::vector<std::string>& words);

    // Writes `view` (bits per sample `bits`, with `description`) to the hook TIFF, runs the
    // command with the frame number, the eye (0 or 1) and the name's tab-separated words, and
    // reads the image back into `view`. A failing command: "hook command execution error.";
    // an image of another size: "hook image size not match.".
    void run(int32_t frame, int32_t eye, const std::optional<std::string>& name, int32_t bits,
             const std::optional<std::string>& description, RgbPlanes& view) const;

    // Deletes the hook TIFF (a missing file is no failure).
    void remove_image() const;

    const std::string& tiff_path() const { return tiff_path_; }

private:
    std::string tiff_path_;
    std::string script_;
};
