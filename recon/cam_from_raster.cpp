// cam_from_raster: a grey TIFF to a camera image (a name starting with '-': the standard
// output); the image description becomes the comment and the stored samples the pixels.
#include <cstring>
#include <optional>
#include <string>

#include "cam_image.h"
#include "error/error.h"
#include "platform/output_file.h"
#include "tiff/tiff_read.h"

int main(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : cam_from_raster TIFF HiPic");
    const std::string input = argv[1];
    const std::string output = argv[2];

    int32_t width = 0, height = 0;
    std::optional<std::string> description;
    read_tiff(input, &width, &height, nullptr, nullptr, &description);
    const std::string comment = description.value_or("");
    // The header holds 16-bit fields: a larger image or comment cannot be stored.
    if (width > 65535 || height > 65535) fatal_error("bad image size.");
    if (comment.size() > 65535) fatal_error("bad comment length.");

    OutputFile out = output[0] == '-' ? OutputFile::standard_output("file not stored.")
                                      : OutputFile(output, "file not stored.");
    ImageRows rows = read_tiff_image(input);
    std::vector<uint8_t> bytes = make_img_header(uint32_t(comment.size()), uint32_t(width),
                                                 uint32_t(height));
    bytes.insert(bytes.end(), comment.begin(), comment.end());
    append_img_pixels(rows.data(), rows.size(), bytes);
    out.write(bytes);
    out.commit();
    return 0;
}
