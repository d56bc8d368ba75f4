// mesh_scale: multiplies the coordinates of an STL mesh by one ratio or by one factor per
// axis; normals from the scaled vertices, whose order is kept (so a mirror turns a closed
// surface's normals inward), attributes kept.
#include <string>

#include "error/error.h"
#include "stl_format.h"
#include "text/numbers.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) fatal_error("usage : mesh_scale orgSTL ratio|(Rx Ry Rz) newSTL");
    const std::string input_path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, input_path);
    double factor[3];
    for (int i = 0; i < 3; ++i) factor[i] = lenient_real(argv[argc == 4 ? 2 : 2 + i]);
    StlBinaryWriter writer(argv[argc - 1]);
    for_each_stl_facet(reader, input_path, [&](const StlFacet& f) {
        float scaled[9];
        for (int i = 0; i < 9; ++i) scaled[i] = static_cast<float>(double(f.v[i]) * factor[i % 3]);
        writer.write_facet(facet_unit_normal(scaled), scaled, f.attribute);
    });
    input.close();
    writer.finish();
    return 0;
}
