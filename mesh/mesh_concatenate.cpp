// mesh_concatenate: joins STL files (ASCII or binary, "-" for the next STL on the standard
// input) into one binary STL in argument order, attributes kept, normals recomputed.
#include <string>

#include "error/error.h"
#include "stl_format.h"

int main(int argc, char** argv) {
    if (argc < 3) fatal_error("usage : mesh_concatenate STL_files STL");
    StlBinaryWriter writer(argv[argc - 1]);
    for (int i = 1; i < argc - 1; ++i) {
        const std::string path = argv[i];
        StlInput input;
        StlReader reader;
        open_stl_or_exit(input, reader, path);
        for_each_stl_facet(reader, path, [&](const StlFacet& f) {
            writer.write_facet(facet_unit_normal(f.v), f.v, f.attribute);
        });
    }
    writer.finish();
    return 0;
}
