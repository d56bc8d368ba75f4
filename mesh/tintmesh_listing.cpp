// tintmesh_listing: a ZCP mesh as text: the vertex and face counts, every vertex, then every
// face as its three vertex numbers and its colour.
#include <cstdio>
#include <memory>
#include <string>

#include "error/error.h"
#include "mesh_command_line.h"
#include "zcp_format.h"

int main(int argc, char** argv) {
    if (argc != 2) fatal_error("usage : tintmesh_listing ZCP");
    const std::string path = argv[1];
    MeshInput input;
    if (!input.open(path)) fatal_error("file not found.");
    std::FILE* stream = input.stream();
    ZcpReader zcp;
    if (!zcp.read_header(stream) || zcp.vertex_count() == 0 || zcp.face_count() == 0) {
        fatal_error("bad header.");
    }
    std::printf("%u\t%u\n", unsigned(zcp.vertex_count()), unsigned(zcp.face_count()));
    for (uint64_t i = 0; i < zcp.vertex_count(); ++i) {
        float v[3];
        if (!zcp.read_vertex(v)) fatal_error("bad vertex.");
        std::printf("%f\t%f\t%f\n", v[0], v[1], v[2]);
    }
    for (uint64_t i = 0; i < zcp.face_count(); ++i) {
        ZcpFace face;
        if (!zcp.read_face(face)) fatal_error("bad face.");
        std::printf("%u\t%u\t%u\t%d\t%d\t%d\n", face.index[0], face.index[1], face.index[2],
                    face.red, face.green, face.blue);
    }
    return 0;
}
