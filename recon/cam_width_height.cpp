// cam_width_height: prints the width and height of a camera image (the standard input when
// no file is named), -1 for a value the input does not hold. Nothing else is checked.
#include <cstdio>
#include <string>

#include "cam_image.h"
#include "error/error.h"

int main(int argc, char** argv) {
    if (argc > 2) fatal_error("usage : cam_width_height {HiPic}");
    CamStream in = argc == 2 ? CamStream::open(argv[1]) : CamStream::standard_input();
    if (!in) fatal_error("file not found.");
    if (in.get() != 'I' || in.get() != 'M') fatal_error("bad magic number.");
    if (in.get() >= 0) in.get();  // the comment length, not checked
    int32_t width = in.get_u16();
    int32_t height = in.get_u16();
    std::printf("%d\t%d\n", width, height);
    return 0;
}
