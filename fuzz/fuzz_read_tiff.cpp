// Fuzzes the grey TIFF reader: a header probe and a full read of every input.
#include "fuzz_input.h"
#include "tiff/tiff_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    std::string path = fuzz_input_file(data, size);
    try {
        int32_t w, h, bits;
        std::optional<std::string> description;
        read_tiff(path, &w, &h, &bits, nullptr, &description);
    } catch (const FatalStop&) {
    }
    try {
        ImageRows rows;
        read_tiff(path, nullptr, nullptr, nullptr, &rows, nullptr);
    } catch (const FatalStop&) {
    }
    return 0;
}
