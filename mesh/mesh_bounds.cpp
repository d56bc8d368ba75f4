// mesh_bounds: per STL file the facet count and the bounding box of all its vertices
// (zeros for a file without facets).
#include <algorithm>
#include <cstdio>

#include "error/error.h"
#include "stl_file_list.h"

int main(int argc, char** argv) {
    if (argc < 2) fatal_error("usage : mesh_bounds STL_files");
    for_each_stl_file(argc, argv, [](const std::string& path, StlReader& reader) {
        float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
        bool first = true;
        const uint64_t count = for_each_stl_facet(reader, path, [&](const StlFacet& f) {
            if (first) {
                for (int a = 0; a < 3; ++a) low[a] = high[a] = f.v[a];
                first = false;
            }
            for (int i = 0; i < 9; ++i) {
                low[i % 3] = std::min(low[i % 3], f.v[i]);
                high[i % 3] = std::max(high[i % 3], f.v[i]);
            }
        });
        std::printf("%s\t%llu\t%f\t%f\t%f\t%f\t%f\t%f\n", path.c_str(), (unsigned long long)count,
                    low[0], low[1], low[2], high[0], high[1], high[2]);
    });
    return 0;
}
