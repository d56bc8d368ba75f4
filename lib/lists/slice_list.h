// Slice stacks: the ordered list of slice paths of a stack directory, with the largest width,
// height and bits per sample over its slices, and the reading of one slice into a fixed-size,
// zero-padded work image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tiff/image_rows.h"

// How read_slice_list reads each slice's header for the maxima:
// - grey: read_tiff (1 to 16 bits per sample);
// - colour: the header-only form of read_tiff_rgb (grey, palette or RGB; a palette slice
//   counts 16 bits, any other at most 16);
// - eight_bit: the header-only form of read_tiff8 (a slice of more than 8 bits stops with
//   "bad bits per sample.").
enum class SliceProbe { grey, colour, eight_bit };

// The slices of a stack in stack order. Every path is the directory argument, one "/" and the
// slice name as listed (no slash is folded), so name(i) is path(i) from name_offset on; the
// programs that want bare names use name(i). The maxima are 0 for an empty list.
struct SliceList {
    std::vector<std::string> paths;
    size_t name_offset = 0;  // length of the directory argument plus one
    int32_t max_width = 0;
    int32_t max_height = 0;
    int32_t max_bits = 0;

    size_t count() const { return paths.size(); }
    const std::string& path(size_t i) const { return paths[i]; }
    std::string_view name(size_t i) const {
        return std::string_view(paths[i]).substr(name_offset);
    }
};

// Builds the slice list of `directory` from the `name_file` argument:
// - not beginning with "-": a text file; the first word of every line that holds one is a
//   slice name, in file order (the rest of a line is ignored; "\r" counts as white space;
//   a line of 1022 or more characters before its newline stops with "too long line");
// - "-" and a character other than "-": the rest of the argument is the list of names,
//   separated by white space;
// - "-" alone or beginning with "--": every entry of the directory but "." and "..", sorted
//   by "-" (bytes of the names), "--r" (bytes, reversed), "--n" (the number in the name),
//   "--nr" or "--rn" (the number, reversed; characters after the fourth are ignored); any
//   other "--" argument stops with "unknown sorting option", after all headers were read.
// The name file and the directory are read once, so the list cannot lose names between a
// counting and a reading pass. Every slice's header is read with the probe (its messages
// name the slice path); the maxima are taken over all slices. Failures end the program with "<subject> : <message>.":
//   "name file not open", "too long line"          subject: the name-file argument
//   "no image file name"                            subject: the name-file argument; for
//                                                   inline names the argument without its
//                                                   "-"; for the listing the directory
//   "no memory for paths", "no memory for path"     subject: the prefix "<directory>/"
//   "directory not open"                            subject: the directory (also when empty)
//   "unknown sorting option"                        subject: the argument without its "-"
SliceList read_slice_list(const std::string& directory, const std::string& name_file,
                          SliceProbe probe = SliceProbe::grey);

// The pieces read_slice_list is built from, for list readers that take more from a name file
// than the slice names (each follows the rules and messages above).

// Which form a name-file argument selects.
enum class SliceListForm { name_file, inline_names, listing };
SliceListForm slice_list_form(const std::string& name_file);

// The lines of the name file that hold a word, in file order, each without its newline.
std::vector<std::string> read_name_file_lines(const std::string& name_file);

// The list of the given slice names of `directory`, in this order, each header read with the
// probe for the maxima.
SliceList make_slice_list(const std::string& directory, const std::vector<std::string>& names,
                          SliceProbe probe = SliceProbe::grey);

// The numeric sort key of a slice name: the decimal number (sign, digits, optional fraction
// and exponent; no hexadecimal, "inf" or "nan") that starts at the first "+", "-" or digit of
// the name; false when no number starts there (the scan does not go on past a failed start).
bool slice_number_key(std::string_view name, double* key);

// The orders of the directory listing, over slice names, as "less than" for std::sort:
// byte order (unsigned bytes) and its reverse; the numeric order (names without a key first,
// by bytes, then keyed names by increasing key, equal keys by bytes so runs repeat) and its
// exact reverse.
bool compare_names_ascending(std::string_view a, std::string_view b);
bool compare_names_descending(std::string_view a, std::string_view b);
bool compare_numbers_ascending(std::string_view a, std::string_view b);
bool compare_numbers_descending(std::string_view a, std::string_view b);

// The order a listing argument ("-", "--r", "--n", "--nr" or "--rn") selects, as one of the
// four orders above; null for any other argument (an unknown sorting option).
using NameOrder = bool (*)(std::string_view, std::string_view);
NameOrder listing_order(const std::string& name_file);

// One slice held in a work image of a fixed width and height: one block of rows.
using SliceImage = ImageRows;

// A zeroed width x height work image; "no allocatable memory for cell." (or the given
// message) through fatal_error when it cannot be had.
SliceImage make_slice_image(int32_t width, int32_t height,
                            const char* failure = "no allocatable memory for cell.");

// Reads the grey slice at `path` with read_tiff into the top left corner of `image` and sets
// every sample right of it and below it to 0. A slice wider or taller than the image stops
// with "<path> : bad image size."; reading failures are those of read_tiff.
void read_slice_padded(const std::string& path, SliceImage& image);
