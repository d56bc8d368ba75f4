/*
 * Sorts the arguments into a record by position, leaving the counts as unchecked text.
 */
#include "stack_command.h"

#include "error/error.h"

StackCommand parse_stack_command(const char* usage, int counts, int argc, char** argv) {
    // With counts = 2, argc must be 6, or 7 when newDir is given.
    if (argc != 4 + counts && argc != 5 + counts) fatal_error(usage);
    StackCommand command;
    command.org_dir = argv[1];
    command.name_file = argv[2];
    command.range_list = argv[3];
    for (int i = 0; i < counts; ++i) command.counts.emplace_back(argv[4 + i]);
    if (argc == 5 + counts) command.new_dir = argv[4 + counts];
    return command;
}
