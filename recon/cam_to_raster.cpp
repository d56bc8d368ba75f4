// cam_to_raster: a camera image (a name starting with '-': the standard input) to a 16-bit
// grey LZW TIFF; the comment becomes the TIFF image description. The header is read byte by
// byte, never seeking, so that the image can come through a pipe.
#include <optional>
#include <string>
#include <vector>

#include "cam_image.h"
#include "error/error.h"
#include "tiff/tiff_write.h"

namespace {

struct CamImage {
    int32_t width = 0;
    int32_t height = 0;
    std::optional<std::string> comment;
    std::vector<uint16_t> pixels;
};

CamImage read_camera_image(CamStream& in) {
    CamImage image;
    if (in.get() != 0x49 || in.get() != 0x4D) fatal_error("bad magic number.");
    int32_t comment_length = in.get_u16();
    if (comment_length < 0) fatal_error("bad comment length.");
    image.width = in.get_u16();
    if (image.width < 1) fatal_error("bad image size.");
    image.height = in.get_u16();
    if (image.height < 1) fatal_error("bad image size.");
    in.skip_by_reading(4);  // x and y offset
    if (in.get_u16() != 2) fatal_error("bad image type.");
    in.skip_by_reading(50);
    if (comment_length > 0) {
        // A comment cut short shows as the end of the input in the pixels that follow.
        std::string text(static_cast<size_t>(comment_length), '\0');
        text.resize(in.read(text.data(), text.size()));
        image.comment = std::string(text.c_str());  // the description ends at a NUL byte
    }
    if (!read_img_pixels(in, uint64_t(image.width) * uint64_t(image.height), image.pixels))
        fatal_error("unexpected end of file.");
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : cam_to_raster HiPic TIFF");
    const std::string input = argv[1];
    const std::string output = argv[2];
    CamStream in = input[0] == '-' ? CamStream::standard_input() : CamStream::open(input);
    if (!in) fatal_error("file not found.");
    CamImage image = read_camera_image(in);
    ImageRows rows(image.width, image.height, std::move(image.pixels));
    write_tiff(output, image.width, image.height, 16, rows, image.comment);
    return 0;
}
