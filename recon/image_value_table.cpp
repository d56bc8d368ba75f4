/*
 * Loads tables that pair image paths with numbers, and cuts a rectangle of pixels out of a single
 * image file. Reading a table leaves each entry's pixels null; the blocks come from separate
 * read_img_area calls.
 */
#include "image_value_table.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/file_handle.h"

std::vector<ImageValueEntry> read_image_value_table(ImageTableReader& reader,
                                                    const std::string& name) {
    std::vector<ImageTableEntry> read = reader.read_image_table(name);
    std::vector<ImageValueEntry> entries(read.size());
    for (size_t k = 0; k < read.size(); ++k) {
        entries[k].path = std::move(read[k].path);
        entries[k].value = read[k].angle;
    }
    return entries;
}

int compare_entry_value(const ImageValueEntry& a, const ImageValueEntry& b) {
    // Comparing instead of subtracting keeps fractional differences: 1.2 against 1.5 gives -1. A
    // NaN on either side gives 0.
    return a.value > b.value ? 1 : a.value < b.value ? -1 : 0;
}

std::vector<uint16_t> read_img_area(const std::string& path, int32_t width,
                                    const ImageArea& area, std::vector<uint16_t> block) {
    const AreaMessages messages = {"file not found.", "data read error.",
                                   "data memory allocation error."};
    const FileHandle owner = open_file(path, "rb");
    std::FILE* const file = owner.get();
    if (!file) table_failure(path, messages.not_found);
    uint8_t length[2];
    if (fseeko(file, 2, SEEK_SET) != 0 || std::fread(length, 1, 2, file) != 2)
        table_failure(path, messages.read_error);
    // The comment length is little-endian at bytes 2 and 3, and the pixels follow the 64-byte
    // header and comment: bytes 10, 1 give 266, so data starts at 330.
    const int64_t data_offset = 64 + int64_t(length[0] | length[1] << 8);
    return read_image_area(file, path, data_offset, width, area, messages, std::move(block));
}
