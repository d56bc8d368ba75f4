// mesh_closure_test: per STL file the facet count, half the summed cross products of its
// facets (zero for a closed, consistently oriented surface) and its area.
#include <cmath>
#include <cstdio>

#include "error/error.h"
#include "stl_file_list.h"

int main(int argc, char** argv) {
    if (argc < 2) fatal_error("usage : mesh_closure_test STL_files");
    for_each_stl_file(argc, argv, [](const std::string& path, StlReader& reader) {
        double sum[3] = {0, 0, 0};
        double area = 0;
        const uint64_t count = for_each_stl_facet(reader, path, [&](const StlFacet& f) {
            const float* v = f.v;
            const double ux = float(v[3] - v[0]), uy = float(v[4] - v[1]), uz = float(v[5] - v[2]);
            const double wx = float(v[6] - v[0]), wy = float(v[7] - v[1]), wz = float(v[8] - v[2]);
            const double kx = uy * wz - uz * wy, ky = uz * wx - ux * wz, kz = ux * wy - uy * wx;
            sum[0] += kx;
            sum[1] += ky;
            sum[2] += kz;
            area += std::sqrt(kx * kx + ky * ky + kz * kz);
        });
        std::printf("%s\t%llu\t%lf\t%lf\t%lf\t%lf\n", path.c_str(), (unsigned long long)count,
                    sum[0] / 2, sum[1] / 2, sum[2] / 2, area / 2);
    });
    return 0;
}
