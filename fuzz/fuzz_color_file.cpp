// Fuzzes the colour-file readers: every input is read as a file of rules for 16-bit and for
// 8-bit voxel values.
#include "fuzz_input.h"
#include "render/color_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    std::string path = fuzz_input_file(data, size);
    try {
        ValueColorTable table;
        read_color_file(path, table);
    } catch (const FatalStop&) {
    }
    try {
        ValueColorTable8 table;
        read_color_file8(path, table);
    } catch (const FatalStop&) {
    }
    return 0;
}
