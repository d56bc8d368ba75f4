/*
 * Loads a whole STL or polyline text into memory in one pass over an open stream, which it never
 * closes. The facet side pulls facets from StlReader until it stops returning 1; the polyline side
 * first gathers all the text, then moves a single cursor through it with scan_integer and
 * scan_float. The public functions only pick a variant: attribute kept or zeroed, one colour
 * integer or three.
 */
#include "facet_lists.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "stl_format.h"
#include "text/numbers.h"

namespace {

FacetList read_facets(std::FILE* stream, bool keep_attribute) {
    FacetList list;
    StlReader reader;
    if (!reader.open(stream)) return list;
    StlFacet f;
    // The regular end (0) and a damaged facet (-1) both stop the loop, so the facets read before
    // the damage are still returned.
    while (reader.read_facet(f) == 1) {
        const float* v = f.v;
        list.push_back(FacetNode{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                 keep_attribute ? f.attribute : uint16_t(0)});
    }
    return list;
}

// The whole stream as text; the polyline reader then scans it like formatted stream input.
std::string read_all(std::FILE* stream) {
    std::string text;
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) text.append(block, got);
    return text;
}

// A real like "%f": leading white space, then the longest decimal prefix; nothing when none.
std::optional<float> scan_float(const char*& cursor) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(cursor, &end);
    if (end == cursor) return std::nullopt;
    cursor = end;
    return static_cast<float>(value);
}

// In the grey form "2 128 0 0 0 1 0 0 0" is a line of grey 128 through (0,0,0) and (1,0,0); the
// last 0 is the count that ends the list. A polyline cut short discards the complete ones before
// it too.
std::optional<PolylineList> read_polylines(std::FILE* stream, bool rgb) {
    const std::string text = read_all(stream);
    const char* cursor = text.c_str();
    PolylineList list;
    for (;;) {
        const std::optional<int32_t> n = scan_integer(cursor);
        if (!n || *n <= 0) return list;
        Polyline line;
        if (rgb) {
            const auto r = scan_integer(cursor);
            // Each scan runs only if the one before it succeeded, so testing the last value covers
            // all three.
            const auto g = r ? scan_integer(cursor) : std::nullopt;
            const auto b = g ? scan_integer(cursor) : std::nullopt;
            if (!b) return std::nullopt;
            line.red = *r, line.green = *g, line.blue = *b;
        } else {
            const auto grey = scan_integer(cursor);
            if (!grey) return std::nullopt;
            line.grey = *grey;
        }
        // Points are appended as read, so a large count in a short file asks for no memory.
        for (int32_t i = 0; i < *n; ++i) {
            const auto x = scan_float(cursor);
            const auto y = x ? scan_float(cursor) : std::nullopt;
            const auto z = y ? scan_float(cursor) : std::nullopt;
            if (!z) return std::nullopt;
            line.x.push_back(*x);
            line.y.push_back(*y);
            line.z.push_back(*z);
        }
        line.count = *n;
        list.push_back(std::move(line));
    }
}

}  // namespace

FacetList stl_read_facet_list(std::FILE* stream) { return read_facets(stream, false); }
FacetList stl_read_facet_list_attr(std::FILE* stream) { return read_facets(stream, true); }

std::optional<PolylineList> polyline_list_read(std::FILE* stream) {
    return read_polylines(stream, false);
}
std::optional<PolylineList> polyline_list_read_rgb(std::FILE* stream) {
    return read_polylines(stream, true);
}
