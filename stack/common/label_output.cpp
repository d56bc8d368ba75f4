/*
 * Turns a labelling program's arguments into a loaded slice list, a selection and stack sizes, and
 * names each output slice after its input slice.
 */
#include "label_output.h"

#include <limits>

#include "error/error.h"

LabelCommand parse_label_command(int argc, char** argv, const char* usage, const char* too_large) {
    if (argc != 4 && argc != 5) fatal_error(usage);
    LabelCommand command;
    command.list = read_slice_list(argv[1], argv[2]);
    command.selected = parse_range_list(argv[3], 65535);
    if (argc == 5) command.out_directory = argv[4];
    // The count is checked before it is narrowed to the 32-bit depth, which could not hold a
    // larger one.
    if (command.list.count() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        fatal_error(too_large);
    command.width = command.list.max_width;
    command.height = command.list.max_height;
    command.depth = static_cast<int32_t>(command.list.count());
    return command;
}

std::string output_slice_path(const std::string& out_directory, const SliceList& list, size_t z) {
    return out_directory + "/" + std::string(list.name(z));
}

