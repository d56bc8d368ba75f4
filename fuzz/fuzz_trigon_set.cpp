// Fuzzes the trigon-set readers: the input as one coloured and one one-colour list file with
// bounds taken from its first bytes, and as every file of a coloured and a one-colour set.
#include <fstream>

#include "fuzz_input.h"
#include "render/trigon_set.h"

namespace {

int32_t bound_at(const uint8_t* data, size_t size, size_t i) {
    return i + 1 < size ? data[i] | (data[i + 1] << 8) : 65535;
}

// Writes the input as the seven files of the set `base` (suffix "_m" or "_s").
void write_set(const std::string& base, bool colored, const uint8_t* data, size_t size) {
    std::ofstream(trigon_file_name(base, kTrigonSizeTag, colored), std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    for (const char* tag : kTrigonListTags)
        std::ofstream(trigon_file_name(base, tag, colored), std::ios::binary)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    const std::string path = fuzz_input_file(data, size);
    const int32_t a = bound_at(data, size, 0), b = bound_at(data, size, 2),
                  p = bound_at(data, size, 4);
    try {
        TrigonList list;
        bool grey = true;
        read_trigon_list(path, open_trigon_file(path), list, a, b, p, &grey);
    } catch (const FatalStop&) {
    }
    try {
        BinaryTrigonList list;
        read_trigon_list(path, open_trigon_file(path), list, a, b, p);
    } catch (const FatalStop&) {
    }
    for (bool colored : {true, false}) {
        write_set(path, colored, data, size);
        try {
            bool grey = true;
            TrigonSet colored_lists;
            BinaryTrigonSet binary_lists;
            if (colored)
                read_trigon_set(path, colored_lists, &grey);
            else
                read_trigon_set(path, binary_lists);
        } catch (const FatalStop&) {
        }
    }
    return 0;
}
