// cam_header_note: prints the comment of a camera image (the standard input when no file is
// named), followed by a newline.
#include <cstdio>
#include <string>

#include "cam_image.h"
#include "error/error.h"

int main(int argc, char** argv) {
    if (argc > 2) fatal_error("usage : cam_header_note {HiPic}");
    CamStream in = argc == 2 ? CamStream::open(argv[1]) : CamStream::standard_input();
    if (!in) fatal_error("file not found.");
    if (in.get() != 'I' || in.get() != 'M') fatal_error("bad magic number.");
    int32_t comment_length = in.get_u16();
    if (comment_length < 0) fatal_error("bad comment length.");
    in.skip_by_reading(60);  // the rest of the header, by reading so that a pipe works
    std::string comment(static_cast<size_t>(comment_length), '\0');
    if (in.read(comment.data(), comment.size()) != comment.size())
        fatal_error("unexpected end of file.");
    comment.push_back('\n');
    std::fwrite(comment.data(), 1, comment.size(), stdout);
    return 0;
}
