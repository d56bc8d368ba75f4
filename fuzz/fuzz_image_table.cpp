// Fuzzes the image table pieces: the input as a camera image named by a table (header checks,
// row loading, doubling and bracketing), as a table text, and as a tomogram description.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "fuzz_input.h"
#include "image_table.h"
#include "tomogram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    const std::string path = fuzz_input_file(data, size);
    const std::string table = path + ".tbl";
    try {
        std::ofstream(table) << path << " 0\n" << path << " 90\n";
        ImageTableReader reader;
        std::vector<ImageTableEntry> entries = reader.read_image_table(table);
        const int32_t rows = std::min(reader.height(), 4);
        for (ImageTableEntry& e : entries)
            e.pixels = std::make_shared<const std::vector<uint16_t>>(
                read_image_rows(e.path, e.data_offset, reader.width(), 0, rows));
        double_or_sort(entries, reader.smallest_angle(), reader.largest_angle());
        bracket_entries(entries, 45, path);
    } catch (const FatalStop&) {
    }
    try {
        ImageTableReader reader;
        reader.read_sample_table(path);
    } catch (const FatalStop&) {
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto d = read_tomogram_description(text)) {
        for (int32_t bits : {1, 8, 16}) {
            volatile double v = d->value((uint32_t(1) << bits) - 1, bits) + d->range(bits).max;
            (void)v;
        }
    }
    std::remove(table.c_str());
    return 0;
}
