// Fuzzes the frame/Z-buffer list reader (every input read as a list whose TIFF files all have
// one size, but for paths that contain "wide") and the line-data drawing of the turned views
// (the same input as a Z-buffer's line data over a small flat frame).
#include <memory>

#include "frame_list.h"
#include "fuzz_input.h"
#include "rotated_view.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void fake_probe(const std::string& path, bool, int32_t* width, int32_t* height) {
    *width = path.find("wide") == std::string::npos ? 64 : 65;
    *height = 48;
}

void draw_line_data(const uint8_t* data, size_t size) {
    ImageRows zbuffer(16, 12, 300);
    RgbPlanes frame(16, 12), out(16, 12);
    ImageRows depth(16, 12);
    std::optional<std::string> text(std::string(reinterpret_cast<const char*>(data), size));
    ViewSource source{&zbuffer, &frame, &text, -5.0, 0.01};
    for (double angle : {0.0, 30.0, -60.0}) render_rotated_view(source, angle, {1, 2, 3}, depth, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    std::string path = fuzz_input_file(data, size);
    try {
        std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
        if (in) read_frame_zbuffer_list(in.get(), fake_probe);
    } catch (const FatalStop&) {
    }
    try {
        draw_line_data(data, size);
    } catch (const FatalStop&) {
    }
    return 0;
}
