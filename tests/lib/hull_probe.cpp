// A test driver for the convex hull and its predicates, so that the program tests can check
// them against exact integer arithmetic in Python and against qconvex.
//   hull_probe orient      reads lines of cases from stdin and prints one result per line:
//                            e P... : orient_2d_exact of three (p, q) points
//                            s P... N... : orient_2d_sos of three (x, y) points and names
//                            t P... N... : orient_tetrahedron of four (x, y, z) points, names
//                            d P... : orient_3d_exact of three (x, y, z) points, in decimal
//   hull_probe hull CAPACITY NAMED
//                          reads points "x y z" (with NAMED = 1: "x y z name") from stdin,
//                          runs CH3D and prints "hull_vertices hull_edges hull_faces
//                          listed_vertices listed_edges listed_faces", the listed vertices
//                          (one index a line) and the listed faces (three indices a line)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "error/error.h"
#include "hull/ch3d.h"
#include "hull/orient.h"

namespace {

std::string decimal(Int128 v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : v;
    std::string digits;
    while (u != 0) {
        digits.insert(digits.begin(), char('0' + int(u % 10)));
        u /= 10;
    }
    return negative ? "-" + digits : digits;
}

int run_orient() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind)) continue;
        int32_t x[4] = {}, y[4] = {}, z[4] = {};
        uint64_t name[4] = {0, 1, 2, 3};
        if (kind == "e" || kind == "s") {
            for (int i = 0; i < 3; ++i) in >> x[i] >> y[i];
            if (kind == "e") {
                std::printf("%d\n", orient_2d_exact(0, 1, 2, x, y));
            } else {
                for (int i = 0; i < 3; ++i) in >> name[i];
                std::printf("%d\n", orient_2d_sos(0, 1, 2, x, y, name));
            }
        } else if (kind == "t") {
            for (int i = 0; i < 4; ++i) in >> x[i] >> y[i] >> z[i];
            for (int i = 0; i < 4; ++i) in >> name[i];
            std::printf("%d\n", orient_tetrahedron(0, 1, 2, 3, x, y, z, name));
        } else if (kind == "d") {
            for (int i = 0; i < 3; ++i) in >> x[i] >> y[i] >> z[i];
            std::printf("%s\n", decimal(orient_3d_exact(0, 1, 2, x, y, z)).c_str());
        } else {
            fatal_error("unknown case " + kind);
        }
        if (!in) fatal_error("bad case line: " + line);
    }
    return 0;
}

int run_hull(uint64_t capacity, int named) {
    struct Point {
        int32_t x, y, z;
        uint64_t name;
    };
    std::vector<Point> points;
    Point p{};
    std::string name;
    while (std::cin >> p.x >> p.y >> p.z && (!named || std::cin >> name)) {
        if (named) p.name = std::strtoull(name.c_str(), nullptr, 10);
        points.push_back(p);
    }
    const uint64_t m = points.size();
    auto state = ch3d_alloc(capacity);
    for (uint64_t i = 0; i < m && i < capacity; ++i) {
        state->x[i] = points[i].x;
        state->y[i] = points[i].y;
        state->z[i] = points[i].z;
        if (named) state->name[i] = points[i].name;
    }
    CH3D(*state, m, named);
    const Ch3dState& s = *state;
    std::printf("%llu %llu %llu %llu %llu %llu\n", (unsigned long long)s.hull_vertices,
                (unsigned long long)s.hull_edges, (unsigned long long)s.hull_faces,
                (unsigned long long)s.listed_vertices, (unsigned long long)s.listed_edges,
                (unsigned long long)s.listed_faces);
    for (uint64_t i = 0; i < s.listed_vertices; ++i)
        std::printf("%llu\n", (unsigned long long)s.order[i]);
    for (uint64_t j = 0; j < s.listed_faces; ++j) {
        uint64_t f[3];
        ch3d_face(s, j, f);
        std::printf("%llu %llu %llu\n", (unsigned long long)f[0], (unsigned long long)f[1],
                    (unsigned long long)f[2]);
    }
    ch3d_free(std::move(state));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "orient" && argc == 2) return run_orient();
    if (mode == "hull" && argc == 4)
        return run_hull(std::strtoull(argv[2], nullptr, 10), std::atoi(argv[3]));
    fatal_error("usage : hull_probe orient | hull CAPACITY NAMED");
}
