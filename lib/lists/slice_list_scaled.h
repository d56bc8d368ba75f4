// Slice stacks whose slices carry their own linear value scale: the list readers of the
// merging and comparison programs. A name-base-step list is a name file whose lines may give,
// after the slice name, the base and the step of that slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One slice of a stack with its value scale: the physical value of a stored sample s is
// s * step + base.
struct SliceListEntry {
    std::string path;  // the directory argument, "/" and the slice name as listed
    double base = 0;
    double step = 1.0;

    double value(double sample) const { return sample * step + base; }
};

// The slices of a stack in stack order with the largest width, height and bits per sample
// over them (0 for an empty list).
struct ScaledSliceList {
    std::vector<SliceListEntry> entries;
    size_t name_offset = 0;  // length of the directory argument plus one
    int32_t max_width = 0;
    int32_t max_height = 0;
    int32_t max_bits = 0;

    size_t count() const { return entries.size(); }
    std::string_view name(size_t i) const {
        return std::string_view(entries[i].path).substr(name_offset);
    }
};

// Lists the stack of `directory` as read_slice_list does (same forms of the `nbs` argument,
// same grey header probe, same messages and subjects), with these differences:
// - each line of a name file reads as "name base step": a name alone gives base 0 and step
//   1.0; a name and one number (or a number that is not finite) stop the program with
//   "<nbs> : missing base or step."; a second word that is not a number makes the line a name
//   alone; anything after the step is ignored;
// - inline names and the names of the directory listing get base 0 and step 1.0, and the
//   sort options of the listing order whole entries by their names.
ScaledSliceList read_slice_list_scaled(const std::string& directory, const std::string& nbs);

// The base and step that a name-file line gives after its first word; false (and nothing
// set) when the line holds a name and one usable number only.
bool parse_base_step(std::string_view line, double* base, double* step);
