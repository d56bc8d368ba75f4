// Voxel facet extraction: the exposed faces of the selected voxels of a slice stack (faces
// whose neighbour across is unselected, or outside the stack) triangulated plane by plane and
// stored as compact records in six lists, one per face direction, in the order -x, +x, -y,
// +y, -z, +z. A record holds the corners (a0, b0), (a1, b1), (a2, b2) in the plane and the
// plane's corner coordinate along the list's axis, all in voxel-corner units:
//
//   lists 0, 1 (x faces): (a, b) = (y, z), corner (x, y, z) = (plane, a, b)
//   lists 2, 3 (y faces): (a, b) = (z, x), corner (x, y, z) = (b, plane, a)
//   lists 4, 5 (z faces): (a, b) = (x, y), corner (x, y, z) = (a, b, plane)
//
// The corners wind positively in (a, b) in all six lists: their right-hand normal points along
// the positive axis, outwards for lists 1, 3, 5 and inwards for lists 0, 2, 4.
//
// An extraction is one call that returns the finished lists, which any number of threads may
// then read. Inside it the slices are read and the six lists filled on several threads; the
// list being filled, its plane and its capacity belong to the thread that fills it, since the
// triangle callbacks take no context. Failures are reported as a run of one slice and one list
// after another would report them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The 14-byte record of the binary extractor.
struct VoxelFacet {
    uint16_t a0, b0, a1, b1, a2, b2, plane;
};

// The 16-byte labelled record with the 16-bit voxel value.
struct LabelVoxelFacet {
    uint16_t a0, b0, a1, b1, a2, b2, plane;
    uint16_t value;
};

// The 16-byte labelled record with the 8-bit voxel value at byte 14 (byte 15 is padding).
struct LabelVoxelFacet8 {
    uint16_t a0, b0, a1, b1, a2, b2, plane;
    uint8_t value;
    uint8_t pad;
};

static_assert(sizeof(VoxelFacet) == 14 && sizeof(LabelVoxelFacet) == 16 &&
                  sizeof(LabelVoxelFacet8) == 16,
              "facet records keep their sizes");

// A list of records (its size is the count) and the six lists of one extraction.
template <class Record>
using FacetListOf = std::vector<Record>;
template <class Record>
using FacetSetOf = std::array<FacetListOf<Record>, 6>;

using FacetList = FacetListOf<VoxelFacet>;
using FacetSet = FacetSetOf<VoxelFacet>;
using LabelFacetList = FacetListOf<LabelVoxelFacet>;
using LabelFacetSet = FacetSetOf<LabelVoxelFacet>;
using LabelFacetList8 = FacetListOf<LabelVoxelFacet8>;
using LabelFacetSet8 = FacetSetOf<LabelVoxelFacet8>;

// The corners of record `r` of list `list` (0..5) as voxel-corner coordinates x, y, z per
// corner, in record order: (plane, a, b), (b, plane, a) or (a, b, plane) for the x, y and z
// lists.
template <class Record>
void record_corners(const Record& r, int list, uint16_t corner[9]) {
    const uint16_t a[3] = {r.a0, r.a1, r.a2};
    const uint16_t b[3] = {r.b0, r.b1, r.b2};
    for (int k = 0; k < 3; ++k) {
        uint16_t* v = corner + 3 * k;
        if (list / 2 == 0) {
            v[0] = r.plane, v[1] = a[k], v[2] = b[k];
        } else if (list / 2 == 1) {
            v[0] = b[k], v[1] = r.plane, v[2] = a[k];
        } else {
            v[0] = a[k], v[1] = b[k], v[2] = r.plane;
        }
    }
}

// The largest stack side of each extractor (16-bit corners; the labelled triangulator doubles
// them). A larger stack stops before any slice is read with the triangulator's message.
constexpr int32_t kBinaryFacetMaxSide = 65535;
constexpr int32_t kLabelFacetMaxSide = 32767;

// Fills `lists` with the exposed faces of the voxels whose value v has selection[v] != 0
// (65536 entries), for the stack of `count` slices at `paths` whose largest width and height
// are `width` and `height`. Voxels beyond a smaller slice are unselected. Failures end the
// program: "image memory allocation error.", "no object." (nothing selected), "facet memory
// allocation error.", the triangulator's and the TIFF reader's messages.
void extract_binary_facets(const std::vector<std::string>& paths, int32_t width,
                           int32_t height, int32_t count, const uint8_t* selection,
                           FacetSet& lists);

// As extract_binary_facets with labelled records: faces of one plane and one voxel value are
// triangulated together and every record carries its voxel value. Voxels beyond a smaller
// slice have value 0 (selected when value 0 is, though they do not widen the box of the
// object, outside which nothing counts as selected).
void extract_label_facets(const std::vector<std::string>& paths, int32_t width,
                          int32_t height, int32_t count, const uint8_t* selection,
                          LabelFacetSet& lists);

// The same for stacks read as 8-bit values (a 256-entry selection).
void extract_label_facets8(const std::vector<std::string>& paths, int32_t width,
                           int32_t height, int32_t count, const uint8_t* selection,
                           LabelFacetSet8& lists);

// The triangle callbacks of the extractors: append one record with the current plane (and
// the label's low 16 or 8 bits) to the calling thread's current list, growing it by half its
// capacity and at least 1048576 records at a time.
void append_binary_facet(int a0, int b0, int a1, int b1, int a2, int b2);
void append_label_facet(int a0, int b0, int a1, int b1, int a2, int b2, int32_t label);
void append_label_facet8(int a0, int b0, int a1, int b1, int a2, int b2, int32_t label);

// Shrinks the calling thread's current list's array to its count and resets the capacity.
void shrink_facet_list();
