// Fuzzes the STL reader: the header sniffing and every facet to the end or the first error.
#include "fuzz_input.h"
#include "stl_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    std::string path = fuzz_input_file(data, size);
    try {
        StlInput input;
        if (!input.open(path)) return 0;
        StlReader reader;
        if (!reader.open(input.stream())) return 0;
        StlFacet facet;
        while (reader.read_facet(facet) == 1) {
            facet_unit_normal(facet.v);
        }
    } catch (const FatalStop&) {
    }
    return 0;
}
