// mesh_facet_table: prints what the renderers' scaled STL reader loads from one file: the
// facet count and bounding box, then the nine coordinates of every facet (oriented by its
// stored normal), and, when a default colour is given, the colour of each facet.
#include <cfloat>
#include <cstdio>
#include <string>

#include "error/error.h"
#include "scaled_mesh_reader.h"
#include "stl_format.h"

namespace {

int facet_table(int argc, char** argv) {
    if (argc != 2 && argc != 3 && argc != 5) {
        fatal_error("usage : mesh_facet_table STL {gray|(R G B)}");
    }
    ReadSettings settings;
    const bool colored = argc > 2;
    if (argc == 3) {
        settings.red = settings.green = settings.blue = color_argument(argv[2], "bad color.");
    }
    if (argc == 5) {
        settings.red = color_argument(argv[2], "bad color.");
        settings.green = color_argument(argv[3], "bad color.");
        settings.blue = color_argument(argv[4], "bad color.");
    }
    MeshBox box = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    FacetArray facets;
    stl_file_read(argv[1], settings, facets, box);
    if (facets.empty()) return 0;
    std::printf("%zu", facets.size());
    for (double v : box.min) std::printf("\t%s", trimmed_number(v).c_str());
    for (double v : box.max) std::printf("\t%s", trimmed_number(v).c_str());
    std::printf("\n");
    for (const FacetRecord& f : facets) {
        const float v[9] = {f.x1, f.y1, f.z1, f.x2, f.y2, f.z2, f.x3, f.y3, f.z3};
        for (int i = 0; i < 9; ++i) {
            std::printf(i ? "\t%s" : "%s", trimmed_number(v[i]).c_str());
        }
        if (colored) std::printf("\t%d %d %d", f.red, f.green, f.blue);
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(facet_table, argc, argv, "facet memory allocation error.");
}
