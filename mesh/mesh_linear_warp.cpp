// mesh_linear_warp: maps every vertex of an STL mesh through an affine map
// x' = h0 + hx x + hy y + hz z, y' = v0 + vx x + ..., z' = d0 + dx x + ...; the unit normal of
// each facet as read goes through the linear part only (the map applied to it as a point,
// minus the offset), not normalised again. Writes a binary STL with the attributes as read.
#include <string>

#include "error/error.h"
#include "stl_format.h"
#include "text/numbers.h"

int main(int argc, char** argv) {
    if (argc != 15) {
        fatal_error("usage : mesh_linear_warp orgSTL h0 hx hy hz v0 vx vy vz d0 dx dy dz newSTL");
    }
    const std::string input_path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, input_path);
    double map[3][4];  // per output axis: offset, then the factors of x, y, z
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) map[row][col] = lenient_real(argv[2 + 4 * row + col]);
    }
    auto image = [&map](int row, double x, double y, double z) {
        return map[row][0] + map[row][1] * x + map[row][2] * y + map[row][3] * z;
    };
    StlBinaryWriter writer(argv[14]);
    for_each_stl_facet(reader, input_path, [&](const StlFacet& f) {
        const std::array<double, 3> unit = facet_unit_normal(f.v);
        const float n[3] = {float(unit[0]), float(unit[1]), float(unit[2])};
        float vertex[9];
        for (int corner = 0; corner < 3; ++corner) {
            const float* p = f.v + 3 * corner;
            for (int row = 0; row < 3; ++row) {
                vertex[3 * corner + row] = static_cast<float>(image(row, p[0], p[1], p[2]));
            }
        }
        // The normal taken as a point, stored as f32, then the offset taken off again. The
        // store is volatile because g++ 12 at -O3 vectorises this loop and drops the rounding
        // to f32 between the two steps.
        volatile float moved[3];
        float normal[3];
        for (int row = 0; row < 3; ++row) {
            moved[row] = static_cast<float>(image(row, n[0], n[1], n[2]));
        }
        for (int row = 0; row < 3; ++row) {
            normal[row] = static_cast<float>(moved[row] - map[row][0]);
        }
        writer.write_facet(normal, vertex, f.attribute);
    });
    input.close();
    writer.finish();
    return 0;
}
