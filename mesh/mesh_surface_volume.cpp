// mesh_surface_volume: per STL file the facet count, the surface area and the enclosed
// volume (the sum of the signed tetrahedra from the origin; positive for outward facets).
#include <cmath>
#include <cstdio>

#include "error/error.h"
#include "stl_file_list.h"

int main(int argc, char** argv) {
    if (argc < 2) fatal_error("usage : mesh_surface_volume STL_files");
    for_each_stl_file(argc, argv, [](const std::string& path, StlReader& reader) {
        double area = 0, volume = 0;
        const uint64_t count = for_each_stl_facet(reader, path, [&](const StlFacet& f) {
            const float* v = f.v;
            const double ax = v[0], ay = v[1], az = v[2];
            const double ux = v[3] - ax, uy = v[4] - ay, uz = v[5] - az;
            const double wx = v[6] - ax, wy = v[7] - ay, wz = v[8] - az;
            const double kx = uy * wz - uz * wy, ky = uz * wx - ux * wz, kz = ux * wy - uy * wx;
            area += std::sqrt(kx * kx + ky * ky + kz * kz);
            volume += kx * ax + ky * ay + kz * az;
        });
        std::printf("%s\t%llu\t%lf\t%lf\n", path.c_str(), (unsigned long long)count, area / 2,
                    volume / 6);
    });
    return 0;
}
