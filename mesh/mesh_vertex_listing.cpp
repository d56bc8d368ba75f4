// mesh_vertex_listing: per STL file its path, then the nine coordinates of every facet; the
// colour build (VERTEX_LISTING_COLOR) adds the 8-bit colour of each coloured facet.
#include <cstdio>

#include "error/error.h"
#include "stl_file_list.h"

#ifndef VERTEX_LISTING_COLOR
#define VERTEX_LISTING_COLOR 0
#endif

int main(int argc, char** argv) {
    if (argc < 2) fatal_error("usage : mesh_vertex_listing STL_files");
    for_each_stl_file(argc, argv, [](const std::string& path, StlReader& reader) {
        std::printf("%s\n", path.c_str());
        for_each_stl_facet(reader, path, [&](const StlFacet& f) {
            const float* v = f.v;
            std::printf("%f %f %f %f %f %f %f %f %f", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                        v[7], v[8]);
            if (VERTEX_LISTING_COLOR && (f.attribute & kStlColorFlag)) {
                const auto c = attribute_color8(f.attribute);
                std::printf(" %d %d %d", c[0], c[1], c[2]);
            }
            std::printf("\n");
        });
    });
    return 0;
}
