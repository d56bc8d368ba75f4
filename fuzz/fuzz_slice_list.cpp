// Fuzzes the slice lists: the input as a name file, as a slice listed twice under each header
// probe (inline names), and as a slice read into a padded work image.
#include "fuzz_input.h"
#include "lists/slice_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    const std::string path = fuzz_input_file(data, size);
    const size_t slash = path.rfind('/');
    const std::string directory = path.substr(0, slash), name = path.substr(slash + 1);
    try {
        read_name_file_lines(path);
    } catch (const FatalStop&) {
    }
    for (SliceProbe probe : {SliceProbe::grey, SliceProbe::colour, SliceProbe::eight_bit}) {
        try {
            read_slice_list(directory, "-" + name + " " + name, probe);
        } catch (const FatalStop&) {
        }
    }
    try {
        SliceImage image = make_slice_image(64, 64);
        read_slice_padded(path, image);
    } catch (const FatalStop&) {
    }
    return 0;
}
