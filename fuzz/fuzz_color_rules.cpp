// Fuzzes the colour rule reader: the input as a colour rule file for the
// palette tools (indices up to 65535) and as rules for an 8-bit table.
#include <cstdio>

#include "color_rules.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    const std::string path = fuzz_input_file(data, size);
    try {
        std::vector<uint8_t> defined;
        std::vector<uint16_t> red, green, blue;
        read_color_spec(path, defined, red, green, blue);
    } catch (const FatalStop&) {
    }
    try {
        volatile size_t rules = read_color_rules(path, 255, "no colormap file.").size();
        (void)rules;
    } catch (const FatalStop&) {
    }
    return 0;
}
