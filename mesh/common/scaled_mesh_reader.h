// The input of the environment-configured mesh renderers: STL files and line files appended
// to two arrays while every coordinate is multiplied by its axis factor, every facet oriented
// and coloured, and a common bounding box widened. Errors end the program with their message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One facet, oriented and scaled, with its 8-bit colour.
struct FacetRecord {
    float x1, y1, z1, x2, y2, z2, x3, y3, z3;
    uint8_t red, green, blue;
};
using FacetArray = std::vector<FacetRecord>;

// One polyline: count scaled x, y, z triples (a closed line repeats its first point at the
// end, a one-point line holds its point twice) and its colour.
struct LineRecord {
    uint64_t count = 0;
    uint8_t red = 0, green = 0, blue = 0;
    std::vector<float> points;
};
using LineArray = std::vector<LineRecord>;

// The caller's bounding box, widened by every scaled coordinate (compared in double).
struct MeshBox {
    double min[3];
    double max[3];
};

// The axis factors and the default colour of a read.
struct ReadSettings {
    double sx = 1, sy = 1, sz = 1;
    int red = 255, green = 255, blue = 255;
};

// Appends every facet of one STL file ("-..." is the standard input). The form is ASCII when
// the first 96 bytes are all tab, line feed, carriage return or 0x20..0x7E, else binary.
// A coloured binary facet (bit 15) keeps its colour, every other facet takes the default.
// Messages: "STL file not found.", "facet data read error." (fewer than 96 bytes),
// "binary facet data read error.", "ASCII facet data read error.",
// "facet memory allocation error.".
void stl_file_read(const std::string& path, const ReadSettings& settings, FacetArray& facets,
                   MeshBox& box);

// Turns one binary facet (the 12 f32 of the file: normal, three vertices) and its attribute
// into a record: colour, vertices 2 and 3 exchanged when (n . K) * sx * sy * sz < 0 with
// K = (B - A) x (C - A) of the unscaled vertices, then scaled; the box is widened.
void facet_record_store(FacetRecord& record, const double facet[12], uint16_t attribute,
                        const ReadSettings& settings, MeshBox& box);

// Appends every polyline of one line file ("-..." is the standard input): header lines
// "n", "n grey" or "n R G B", then |n| point lines (n = 1: the point twice; n < 0: closed;
// n = 0: nothing); an empty or blank line ends the file. Messages: "line file not found.",
// "line data read error", "bad line data.", "line memory allocation error.".
void line_file_read(const std::string& path, const ReadSettings& settings, LineArray& lines,
                    MeshBox& box);
