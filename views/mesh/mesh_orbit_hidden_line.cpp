// mesh_orbit_hidden_line: an STL mesh turning about an axis, drawn as a hidden-line picture:
// black lines on white, one 1-bit TIFF file per frame. The script, the rotation, the fixed cube
// and view, the file names and the descriptions are those of the axis-rotation renderers.
//
// The lines are found without any edge list: every facet that faces the viewer writes its number
// (its position in the list) into an id buffer through the depth raster, so that each pixel ends
// with the nearest facet covering it; a pixel then becomes a line pixel when its id is smaller
// than that of a neighbour. That draws the outline one pixel inside the object, and every edge
// between two visible facets on the pixels of the facet that comes first in the list. Facet
// numbers are unsigned and the empty pixel holds the largest value, so no number can reach it
// before 2^32 - 1 facets.
//
// Two builds: framed (the cube edges and the axis drawn over the lines, depth-tested, in
// black) and plain (PLAIN=1, lines only).
#include <cstdint>
#include <string>
#include <vector>

#include "error/error.h"
#include "tiff/tiff_write.h"
#include "views/mesh/mesh_cmdline.h"
#include "views/mesh/orbit_view.h"

#ifndef PLAIN
#define PLAIN 0
#endif

namespace {

constexpr bool kFramed = PLAIN == 0;
constexpr uint32_t kNoFacet = UINT32_MAX;

// The buffers the pixel callbacks write (raster row y lands on picture row height - 1 - y).
struct HiddenLineFrame {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> ids;
    ImageRows picture;
    uint32_t facet = 0;  // the number of the facet being drawn
};
HiddenLineFrame frame;

size_t frame_index(int x, int y) {
    return size_t(frame.height - 1 - y) * size_t(frame.width) + size_t(x);
}

void plot_facet_id(int x, int y, double, double, double) { frame.ids[frame_index(x, y)] = frame.facet; }

void plot_line_mark(int x, int y, double, double, double) {
    frame.picture.samples()[frame_index(x, y)] = 1;
}

// Marks every pixel whose id is below the id of a neighbour inside the frame.
void mark_lines() {
    const int32_t w = frame.width, h = frame.height;
    for (int32_t i = 0; i < h; ++i) {
        const uint32_t* row = frame.ids.data() + size_t(i) * size_t(w);
        uint16_t* out = frame.picture.row(i);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t id = row[x];
            const bool line = (x > 0 && id < row[x - 1]) || (x + 1 < w && id < row[x + 1]) ||
                              (i > 0 && id < row[x - w]) || (i + 1 < h && id < row[x + w]);
            out[x] = line ? 1 : 0;
        }
    }
}

void draw_frame(const FacetList& facets, const OrbitView& view, const OrbitLine& line,
                double theta) {
    std::fill(frame.ids.begin(), frame.ids.end(), kNoFacet);
    begin_orbit_raster(view);
    const OrbitRotation rotation = orbit_rotation(line.a1, line.a2, theta);
    frame.facet = 0;
    for (const FacetNode& f : facets) {
        const TurnedFacet t = turn_facet(rotation, view, f);
        const double c = facet_view_cosine(view.lon, view.lat, t.p[0][0], t.p[0][1], t.p[0][2],
                                           t.p[1][0], t.p[1][1], t.p[1][2], t.p[2][0],
                                           t.p[2][1], t.p[2][2]);
        if (c >= 0)
            depth_raster_triangle(t.p[0][0], t.p[0][1], t.p[0][2], t.p[1][0], t.p[1][1],
                                  t.p[1][2], t.p[2][0], t.p[2][1], t.p[2][2], plot_facet_id);
        ++frame.facet;
    }
    mark_lines();
    if (kFramed) draw_cube_and_axis(view, line, plot_line_mark);
    depth_raster_end();
}

}  // namespace

static int run(int argc, char** argv) {
    if (argc < 8) fatal_error("usage : mesh_orbit_hidden_line STL_files xO yO zO lon lat scale");
    char** tail = argv + argc - 6;
    OrbitView view = read_orbit_arguments(tail);
    const FacetList facets = read_stl_arguments({argv + 1, tail}, false);
    size_orbit_frame(view, facets);
    or_allocation_failure("cell memory allocation error.", [&] {
        frame.width = view.width, frame.height = view.height;
        frame.ids.resize(size_t(view.width) * size_t(view.height));
        frame.picture = ImageRows(view.width, view.height);
    });

    ViewLineReader reader(stdin);
    std::string text;
    while (reader.next(text)) {
        const OrbitLine line = parse_orbit_line(text, true);
        if (line.count < 1) continue;
        check_name_pattern(line.pattern);
        for (int32_t k = 0; k < line.count; ++k) {
            const double theta = k * line.step + line.start;
            draw_frame(facets, view, line, theta);
            write_tiff(frame_name(line.pattern, k), view.width, view.height, 1, frame.picture,
                       orbit_description(view, line, theta));
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "cell memory allocation error.");
}
