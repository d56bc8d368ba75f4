// What the stack labelling programs share around their scans: their command line
// "directory nameFile rangeList {directory}", the paths of slice-for-slice outputs and the
// sample width of data-dependent output slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lists/range_list.h"
#include "lists/slice_list.h"

// A labelling program's command line, read once: the stack, the selection (values 0..65535)
// and the output directory (empty: no label slices).
struct LabelCommand {
    SliceList list;
    RangeFlags selected;
    std::string out_directory;
    int32_t width = 0, height = 0, depth = 0;

    bool write_slices() const { return !out_directory.empty(); }
};

// Three or four arguments after the program name, else `usage` through fatal_error. Reads
// the slice list and parses the range list (their messages end the program); a stack of more
// than 2^31 - 1 slices ends it with `too_large`.
LabelCommand parse_label_command(int argc, char** argv, const char* usage, const char* too_large);

// The path of the output slice for slice z: the output directory, "/", the slice's name.
std::string output_slice_path(const std::string& out_directory, const SliceList& list, size_t z);

