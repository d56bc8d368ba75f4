// Trigons: voxel-face triangles with integer corner coordinates, in six lists per stack in the
// order -x, +x, -y, +y, -z, +z, with the axes and winding of the voxel facet records
// (voxel_facets.h): corners (a0, b0), (a1, b1), (a2, b2) in the plane and the plane's corner
// coordinate along the list's axis, (a, b) = (y, z), (z, x), (x, y) for the x, y, z lists,
// positive in (a, b) in all six lists.
//
// Two extractors build the lists from a slice stack; the set readers load a trigon-file set:
// seven files "<base>.<tag>_m" (coloured, 18-byte records) or "<base>.<tag>_s" (one colour,
// 14-byte records), the "no" file holding the stack's width, height and slice count as text
// and the six others the bare little-endian record arrays.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "render/voxel_facets.h"

// The coloured record, 18 bytes as stored: seven 16-bit fields, red, green, blue and a pad
// byte that nothing reads.
struct TrigonRecord {
    uint16_t a0, b0, a1, b1, a2, b2, plane;
    uint8_t red, green, blue, pad;
};
static_assert(sizeof(TrigonRecord) == 18, "coloured trigon records are 18 bytes");

// The one-colour record, 14 bytes as stored: the seven 16-bit fields.
using BinaryTrigonRecord = VoxelFacet;

using TrigonList = std::vector<TrigonRecord>;
using TrigonSet = std::array<TrigonList, 6>;
using BinaryTrigonList = FacetList;
using BinaryTrigonSet = FacetSet;

// The tags of the set's files: the size file, then the six lists in list order.
constexpr const char* kTrigonSizeTag = "no";
constexpr std::array<const char*, 6> kTrigonListTags = {"mx", "px", "my", "py", "mz", "pz"};

// The name of the file of `tag` in the set `base`: "<base>.<tag>_m" when coloured, else
// "<base>.<tag>_s".
std::string trigon_file_name(const std::string& base, const char* tag, bool colored);

// Opens `name` for binary reading; "<name> : temporary file not found." when it cannot be.
FileHandle open_trigon_file(const std::string& name);

// Fills the six lists with the exposed faces of the voxels whose value v has state[v] != 0
// (65536-entry tables of a ValueColorTable), for the stack of `count` slices at `paths`
// padded with 0 to width x height (padding voxels are voxels of value 0). Faces of one plane
// with one colour red + 256 green + 65536 blue are triangulated together, whatever their
// values. *grey is cleared when a selected voxel's colour is not grey. Failures end the
// program: "image memory allocation error.", "no solid object.", "trigon memory allocation
// error.", the triangulator's and the TIFF reader's messages.
void extract_trigons_color(const std::vector<std::string>& paths, int32_t width, int32_t height,
                           int32_t count, const uint8_t* state, const uint8_t* red,
                           const uint8_t* green, const uint8_t* blue, bool* grey,
                           TrigonSet& lists);

// Fills the six lists with one-colour trigons for the voxels whose value v has
// selection[v] != 0 (a 65536-entry RangeFlags table); voxels beyond a smaller slice are
// unselected. Messages as extract_trigons_color.
void extract_trigons_binary(const std::vector<std::string>& paths, int32_t width,
                            int32_t height, int32_t count, const uint8_t* selection,
                            BinaryTrigonSet& lists);

// Reads the list file `name`, open in `file` (closed here), into `list`, and checks every
// record: a0..a2 <= bound_a, b0..b2 <= bound_b, plane <= bound_p. The coloured form clears
// *grey for a record whose red, green and blue are not all equal. Failures, each after the
// name: " : bad number of trigons." (size not a whole number of records), " : trigon memory
// allocation error.", " : trigon data read error.", " : bad trigon data.". An empty file is
// an empty list.
void read_trigon_list(const std::string& name, FileHandle file, TrigonList& list,
                      int32_t bound_a, int32_t bound_b, int32_t bound_p, bool* grey);
void read_trigon_list(const std::string& name, FileHandle file, BinaryTrigonList& list,
                      int32_t bound_a, int32_t bound_b, int32_t bound_p);

// The stack size of a set: width X, height Y and slice count Z.
struct TrigonSetSize {
    int32_t width, height, slices;
};

// Reads the "no" file of the set: three integers of at least 1; "<name> : bad image size."
// otherwise, "<name> : temporary file not found." when it cannot be opened.
TrigonSetSize read_trigon_set_size(const std::string& base, bool colored);

// Reads a whole set: its size, then the six lists in list order, each checked against the
// bounds of its axis. The coloured form clears *grey (set by the caller) on the first record
// that is not grey. Returns the set's size.
TrigonSetSize read_trigon_set(const std::string& base, TrigonSet& lists, bool* grey);
TrigonSetSize read_trigon_set(const std::string& base, BinaryTrigonSet& lists);
