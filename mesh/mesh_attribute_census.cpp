// mesh_attribute_census: per attribute value of an STL file's facets (ASCII facets count
// under 0) the facet count and summed area, coloured values with their 8-bit colour.
#include <cstdio>
#include <string>
#include <vector>

#include "error/error.h"
#include "facet_area.h"
#include "stl_format.h"

int main(int argc, char** argv) {
    if (argc != 2) fatal_error("usage : mesh_attribute_census STL_file");
    const std::string path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, path, path + " : STL file not found.",
                     path + " : STL header read error.");
    std::vector<uint64_t> count(65536, 0);
    std::vector<double> area(65536, 0.0);
    for_each_stl_facet(reader, path, [&](const StlFacet& f) {
        ++count[f.attribute];
        area[f.attribute] += doubled_area_f32(f) / 2;
    });
    input.close();
    for (int a = 0; a < 65536; ++a) {
        if (!count[a]) continue;
        std::printf("%d\t", a);
        if (a & kStlColorFlag) {
            const auto c = attribute_color8(static_cast<uint16_t>(a));
            std::printf("%d\t%d\t%d\t", c[0], c[1], c[2]);
        }
        std::printf("%llu\t%lf\n", (unsigned long long)count[a], area[a]);
    }
    return 0;
}
