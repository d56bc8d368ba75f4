// mesh_ellipsoid_maker: one binary STL with the triangulated surfaces of ellipsoids given on
// the command line or, one per line, on the standard input. Each surface starts from a
// regular tetrahedron in the unit sphere whose faces are split `level` times into four, the
// new corners being edge midpoints pushed out to the sphere; every corner is then projected
// from the centre onto the ellipsoid along its direction.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "error/error.h"
#include "platform/output_file.h"
#include "stl_format.h"
#include "text/numbers.h"

namespace {

using Vec = std::array<double, 3>;

constexpr double kDegree = 0.017453292519943295;
// From level 15 on the facet count of one ellipsoid, 4 * 4^level, no longer fits 32 bits.
constexpr int64_t kLevelLimit = 15;
constexpr size_t kLongestLine = 1039;
constexpr size_t kLongestWord = 79;

struct EllipsoidShape {
    int level;
    Vec centre;
    double m[3][3];  // rows u / A, v / B, w / C
    uint16_t attribute;
};

const Vec kBase[4] = {{0, -0.9428090415820634, -0.3333333333333333},
                      {-0.816496580927726, 0.4714045207910317, -0.3333333333333333},
                      {0.816496580927726, 0.4714045207910317, -0.3333333333333333},
                      {0, 0, 1}};
const int kBaseFaces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};

int level_value(const std::string& text) {
    const int64_t level = lenient_integer(text.c_str());
    if (level < 0 || level >= kLevelLimit) fatal_error("bad recursion level.");
    return static_cast<int>(level);
}

uint16_t color_attribute_of(const std::string* rgb) {
    int c5[3];
    for (int i = 0; i < 3; ++i) {
        c5[i] = color8_to_5_shift(color_argument(rgb[i].c_str(), "bad surface color."));
    }
    return color_attribute(c5[0], c5[1], c5[2]);
}

// The record of "xO yO zO lon lat rot A B C" (nine words); the radii are checked first.
EllipsoidShape make_shape(const std::string* w, int level, uint16_t attribute) {
    double radius[3];
    for (int i = 0; i < 3; ++i) {
        radius[i] = lenient_real(w[6 + i].c_str());
        if (!(radius[i] > 0) || !std::isfinite(radius[i])) fatal_error("bad axial radius.");
    }
    EllipsoidShape e;
    e.level = level;
    e.attribute = attribute;
    for (int i = 0; i < 3; ++i) e.centre[i] = lenient_real(w[i].c_str());
    const double lon = lenient_real(w[3].c_str()) * kDegree;
    const double lat = lenient_real(w[4].c_str()) * kDegree;
    const double rot = lenient_real(w[5].c_str()) * kDegree;
    const double cl = std::cos(lon), sl = std::sin(lon), cb = std::cos(lat), sb = std::sin(lat);
    const double cg = std::cos(rot), sg = std::sin(rot);
    const Vec wv = {cl * cb, sl * cb, sb};
    const Vec u = {sl * cg + cl * sb * sg, sl * sb * sg - cl * cg, -cb * sg};
    const Vec v = {cl * sb * cg - sl * sg, cl * sg + sl * sb * cg, -cb * cg};
    const Vec* rows[3] = {&u, &v, &wv};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) e.m[r][c] = (*rows[r])[c] / radius[r];
    }
    return e;
}

Vec unit_midpoint(const Vec& a, const Vec& b) {
    Vec m = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    return {m[0] / length, m[1] / length, m[2] / length};
}

// Where the ray from the centre along d meets the ellipsoid.
Vec surface_point(const EllipsoidShape& e, const Vec& d) {
    double md[3];
    for (int r = 0; r < 3; ++r) md[r] = e.m[r][0] * d[0] + e.m[r][1] * d[1] + e.m[r][2] * d[2];
    const double scale = std::sqrt(md[0] * md[0] + md[1] * md[1] + md[2] * md[2]);
    return {e.centre[0] + d[0] / scale, e.centre[1] + d[1] / scale, e.centre[2] + d[2] / scale};
}

// Writes the 4^level facets of the spherical triangle p1 p2 p3 mapped onto the ellipsoid,
// each child keeping the winding of its parent.
void subdivide_to_ellipsoid(StlBinaryWriter& out, const EllipsoidShape& e, int level,
                            const Vec& p1, const Vec& p2, const Vec& p3) {
    if (level > 0) {
        const Vec m12 = unit_midpoint(p1, p2), m23 = unit_midpoint(p2, p3);
        const Vec m13 = unit_midpoint(p1, p3);
        subdivide_to_ellipsoid(out, e, level - 1, m12, m23, m13);
        subdivide_to_ellipsoid(out, e, level - 1, p1, m12, m13);
        subdivide_to_ellipsoid(out, e, level - 1, p2, m23, m12);
        subdivide_to_ellipsoid(out, e, level - 1, p3, m13, m23);
        return;
    }
    const Vec q[3] = {surface_point(e, p1), surface_point(e, p2), surface_point(e, p3)};
    const double ux = q[1][0] - q[0][0], uy = q[1][1] - q[0][1], uz = q[1][2] - q[0][2];
    const double wx = q[2][0] - q[0][0], wy = q[2][1] - q[0][1], wz = q[2][2] - q[0][2];
    const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float normal[3] = {float(nx / length), float(ny / length), float(nz / length)};
    float vertex[9];
    for (int c = 0; c < 3; ++c) {
        for (int a = 0; a < 3; ++a) vertex[3 * c + a] = float(q[c][a]);
    }
    out.write_facet(normal, vertex, e.attribute);
}

std::string program_name(const char* argv0) {
    std::string name = argv0;
    const size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The ellipsoids of the standard input: each line of 9, 10, 12 or 13 and more words (the
// first 13 count); other lines are skipped.
void read_shapes(int level, uint16_t attribute, std::vector<EllipsoidShape>& shapes) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.size() > kLongestLine) fatal_error("too long parameter line.");
        std::istringstream in(line);
        std::vector<std::string> w;
        std::string word;
        while (w.size() < 13 && in >> word) {
            if (word.size() > kLongestWord) fatal_error("too long parameter word.");
            w.push_back(word);
        }
        const size_t n = w.size();
        if (n != 9 && n != 10 && n != 12 && n != 13) continue;
        const bool has_level = n == 10 || n == 13;
        int line_level = has_level ? level_value(w[0]) : level;
        uint16_t line_attribute = attribute;
        if (n == 12 || n == 13) line_attribute = color_attribute_of(&w[n - 3]);
        shapes.push_back(make_shape(&w[has_level ? 1 : 0], line_level, line_attribute));
    }
}

int ellipsoid_maker(int argc, char** argv) {
    const int n = argc - 1;
    if (n != 1 && n != 2 && n != 4 && n != 5 && n != 10 && n != 11 && n != 13 && n != 14) {
        std::fprintf(stderr,
                     "usage : %s {level} {xO yO zO lon lat rot A B C} {scR scG scB} STL_file\n",
                     program_name(argv[0]).c_str());
        return 1;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool has_level = n % 3 == 2;  // 2, 5, 11, 14
    const bool has_color = n == 4 || n == 5 || n == 13 || n == 14;
    const bool has_ellipsoid = n >= 10;
    const int level = has_level ? level_value(args[0]) : 0;
    const size_t first = has_level ? 1 : 0;
    const uint16_t attribute =
        has_color ? color_attribute_of(&args[first + (has_ellipsoid ? 9 : 0)]) : 0;

    std::vector<EllipsoidShape> shapes;
    if (has_ellipsoid) {
        shapes.push_back(make_shape(&args[first], level, attribute));
    } else {
        read_shapes(level, attribute, shapes);
    }
    uint64_t facets = 0;
    for (const EllipsoidShape& e : shapes) {
        facets += uint64_t(4) << (2 * e.level);
        if (facets > 0xFFFFFFFFull) fatal_error("bad recursion level.");
    }
    if (facets == 0) fatal_error("no parameter.");

    const std::string path = args.back();
    const std::string failure = path + " : STL file not stored.";
    OutputFile file = path[0] == '-' ? OutputFile::standard_output(failure)
                                     : OutputFile(path, failure);
    StlBinaryWriter out(std::move(file), static_cast<uint32_t>(facets));
    for (const EllipsoidShape& e : shapes) {
        for (int face = 3; face >= 0; --face) {
            const int* f = kBaseFaces[face];
            subdivide_to_ellipsoid(out, e, e.level, kBase[f[0]], kBase[f[1]], kBase[f[2]]);
        }
    }
    out.finish();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(ellipsoid_maker, argc, argv, "memory allocation error.");
}
