// The whole input of the command-line mesh renderers held in memory: the facets of an STL
// file and the polylines of a polyline text file, each list in file order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

// One facet: vertices in the order the STL reader returns them (oriented by the stored
// normal); the attribute is the STL attribute in the colour form (0 for ASCII facets), 0 in
// the form without colour.
struct FacetNode {
    float x1, y1, z1;
    float x2, y2, z2;
    float x3, y3, z3;
    uint16_t attribute = 0;
};
using FacetList = std::vector<FacetNode>;

// Reads a whole STL from an open stream at its start: every facet up to the regular end, the
// first damaged facet or the end of memory. Empty when the header cannot be read or no facet
// was read. The _attr form keeps each facet's attribute.
FacetList stl_read_facet_list(std::FILE* stream);
FacetList stl_read_facet_list_attr(std::FILE* stream);

// One polyline: its points and its grey (grey form) or red, green, blue (colour form), taken
// as read.
struct Polyline {
    int32_t count = 0;
    int32_t grey = 0;
    int32_t red = 0, green = 0, blue = 0;
    std::vector<float> x, y, z;
};
using PolylineList = std::vector<Polyline>;

// Reads polylines from a text stream: per polyline a count n, the colour (one integer in the
// grey form, three in the colour form) and n points x y z, all separated by any white space.
// The list ends where no integer can be read or at a count of 0 or less. Nothing (no list)
// when a polyline lacks its colour or a point; an empty file gives an empty list.
std::optional<PolylineList> polyline_list_read(std::FILE* stream);
std::optional<PolylineList> polyline_list_read_rgb(std::FILE* stream);
