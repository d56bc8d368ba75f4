// Fuzzes the colour-map, RGB and 8-bit readers: header probes and full reads of every input.
#include "fuzz_input.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"

// Each reader has its own try block, so an input that one refuses with FatalStop still reaches the
// next; all four calls share the file written once here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    std::string path = fuzz_input_file(data, size);
    try {
        int32_t w, h, bits;
        read_tiff_rgb(path, &w, &h, &bits, nullptr, nullptr, nullptr, nullptr);
    } catch (const FatalStop&) {
    }
    try {
        // Declared inside the block, so the planes are freed when a stop unwinds halfway through a
        // read.
        ImageRows red, green, blue;
        std::optional<std::string> description;
        read_tiff_rgb(path, nullptr, nullptr, nullptr, &red, &green, &blue, &description);
    } catch (const FatalStop&) {
    }
    try {
        ColorMap map;
        ImageRows rows;
        read_tiff_cmap(path, nullptr, nullptr, nullptr, &map, &rows, nullptr);
    } catch (const FatalStop&) {
    }
    try {
        ImageRows8 rows;
        read_tiff8(path, nullptr, nullptr, nullptr, &rows, nullptr);
    } catch (const FatalStop&) {
    }
    // Refused inputs also return 0; an exception other than FatalStop is not caught and ends the
    // run.
    return 0;
}
