// tintmesh_hull: the convex hull of the vertices of a ZCP mesh, written as a ZCP of white
// faces. The vertices are quantised onto 32-bit integers across their extent for the exact
// hull; the output keeps the hull vertices' own coordinates, in input order.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "error/error.h"
#include "hull/ch3d.h"
#include "platform/output_file.h"
#include "mesh_command_line.h"
#include "zcp_format.h"

namespace {

int tintmesh_hull(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : tintmesh_hull orgZCP newZCP");
    const std::string path = argv[1];
    MeshInput input;
    if (!input.open(path)) fatal_error("file not found.");
    std::FILE* stream = input.stream();
    ZcpReader zcp;
    if (!zcp.read_header(stream)) fatal_error("bad PLY/ZCP header.");
    const uint64_t n = zcp.vertex_count();
    // Grown as the vertices arrive, so that a count beyond the file asks for no memory.
    std::vector<float> xyz;
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint64_t i = 0; i < n; ++i) {
        float v[3];
        if (!zcp.read_vertex(v)) fatal_error("data read error.");
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(v[a])) fatal_error("bad vertex coordinate.");
            low[a] = std::fmin(low[a], v[a]);
            high[a] = std::fmax(high[a], v[a]);
            xyz.push_back(v[a]);
        }
    }
    input.close();
    double centre[3], extent[3];
    for (int a = 0; a < 3; ++a) {
        extent[a] = high[a] - low[a];
        centre[a] = (low[a] + high[a]) / 2;
        if (!(extent[a] >= 0.00001)) fatal_error("too narrow data range.");
    }
    std::unique_ptr<Ch3dState> state = ch3d_alloc(n);
    Ch3dState& s = *state;
    int32_t* q[3] = {s.x.get(), s.y.get(), s.z.get()};
    for (uint64_t i = 0; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            q[a][i] = static_cast<int32_t>(4294967295.0 * (xyz[3 * i + a] - centre[a]) / extent[a]);
        }
    }
    CH3D(s, n, 0);

    const std::string out_path = argv[2];
    OutputFile out = out_path[0] == '-' ? OutputFile::standard_output("file not stored.")
                                        : OutputFile(out_path, "file not stored.");
    const std::string header = zcp_header(s.hull_vertices, s.hull_faces);
    out.write(header.data(), header.size());
    std::vector<uint8_t> block;
    for (uint64_t k = 0; k < s.hull_vertices; ++k) {
        const uint64_t p = s.order[k];
        for (int a = 0; a < 3; ++a) put_le_f32(block, xyz[3 * p + a]);
    }
    for (uint64_t j = 0; j < s.hull_faces; ++j) {
        uint64_t corner[3];
        ch3d_face(s, j, corner);
        block.insert(block.end(), {255, 255, 255, 3});
        for (uint64_t c : corner) put_le32(block, uint32_t(s.vertex_pos[c]));
    }
    out.write(block);
    out.commit();
    ch3d_free(std::move(state));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(tintmesh_hull, argc, argv, "memory allocation error.");
}
