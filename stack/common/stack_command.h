// The command line the morphology programs of slice stacks share:
// "orgDir nameFile rangeList [count ...] {newDir}", read once into a record.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StackCommand {
    std::string org_dir, name_file, range_list;
    std::vector<std::string> counts;     // the layer counts as written, in order
    std::optional<std::string> new_dir;  // the output directory, when given
};

// The command line of a program taking `counts` layer counts; any other argument count ends
// the program with the usage line through fatal_error.
StackCommand parse_stack_command(const char* usage, int counts, int argc, char** argv);

