// Fuzzes the camera-image reader: the header checks of both message styles and the pixels.
#include "cam_image.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    std::string path = fuzz_input_file(data, size);
    for (CamHeaderStyle style : {CamHeaderStyle::a, CamHeaderStyle::b}) {
        try {
            int32_t w = 0, h = 0;
            CamStream in = read_img_header(path, w, h, true, style);
            std::vector<uint16_t> pixels;
            read_img_pixels(in, uint64_t(w) * uint64_t(h), pixels);
        } catch (const FatalStop&) {
        }
    }
    return 0;
}
