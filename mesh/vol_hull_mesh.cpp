// vol_hull_mesh: the convex hull of all voxels of a slice stack whose value is in a range
// list, the voxels taken as unit cubes, written as one binary STL. Each facet carries its
// integer outward normal (not normalised) and a colour word whose red, green and blue are 31
// where the normal has an x, y or z component.
//
// Plane E (the boundary below slice E) holds the corners of the voxels of slices E - 1 and E;
// per row only the leftmost and rightmost voxel count, and two convex chains keep just the
// corners of the plane's outline, so that few points reach the exact 3-D hull.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "error/error.h"
#include "hull/ch3d.h"
#include "label_hull_points.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "platform/output_file.h"
#include "stl_format.h"

namespace {

// The selected columns of each row of one slice: the smallest and the largest, or an empty
// range (first > last) for a row without any.
struct RowExtent {
    int32_t first, last;
};

void slice_extents(const SliceImage& image, const RangeFlags& selected, int32_t width,
                   std::vector<RowExtent>& rows) {
    for (int32_t j = 0; j < static_cast<int32_t>(rows.size()); ++j) {
        const uint16_t* row = image.row(j);
        int32_t first = 0;
        while (first < width && !selected[row[first]]) ++first;
        int32_t last = width - 1;
        while (last > first && !selected[row[last]]) --last;
        rows[j] = first < width ? RowExtent{first, last} : RowExtent{1, 0};
    }
}

// The corner polygon of one plane from the row extents of the slices on its two sides (either
// may be absent): the left chain from its first point, then the right chain from its last.
void plane_polygon(const std::vector<RowExtent>* below, const std::vector<RowExtent>* above,
                   int32_t height, int32_t plane, std::vector<LabelPoint>& points) {
    std::vector<ChainPoint> left, right;  // right: mirrored x, so one rule serves both
    for (int32_t j = 0; j < height; ++j) {
        int32_t first = INT32_MAX, last = INT32_MIN;
        for (const std::vector<RowExtent>* side : {below, above}) {
            if (!side || (*side)[j].first > (*side)[j].last) continue;
            first = std::min(first, (*side)[j].first);
            last = std::max(last, (*side)[j].last);
        }
        if (first > last) continue;
        if (left.empty()) {
            left = {{first, j}, {first, j + 1}};
            right = {{-(last + 1), j}, {-(last + 1), j + 1}};
            continue;
        }
        push_chain(left, {first, j});
        push_chain(left, {first, j + 1});
        push_chain(right, {-(last + 1), j});
        push_chain(right, {-(last + 1), j + 1});
    }
    for (const ChainPoint& p : left) points.push_back({p.x, p.y, plane});
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
        points.push_back({-it->x, it->y, plane});
    }
}

int hull_mesh(int argc, char** argv) {
    if (argc != 5) fatal_error("usage : vol_hull_mesh directory nameFile rangeList STL");
    const SliceList list = read_slice_list(argv[1], argv[2]);
    const RangeFlags selected = parse_range_list(argv[3], 65535);
    const int32_t width = list.max_width, height = list.max_height;
    const int32_t slices = static_cast<int32_t>(list.count());

    std::vector<LabelPoint> points;
    {
        SliceImage image = make_slice_image(width, height, "memory allocation error.");
        std::vector<RowExtent> previous(height), current(height);
        for (int32_t plane = 0; plane <= slices; ++plane) {
            if (plane < slices) {
                read_slice_padded(list.path(static_cast<size_t>(plane)), image);
                slice_extents(image, selected, width, current);
            }
            plane_polygon(plane > 0 ? &previous : nullptr, plane < slices ? &current : nullptr,
                          height, plane, points);
            std::swap(previous, current);
        }
    }

    std::unique_ptr<Ch3dState> state = ch3d_alloc(points.size());
    Ch3dState& s = *state;
    for (size_t i = 0; i < points.size(); ++i) {
        s.x[i] = points[i].x;
        s.y[i] = points[i].y;
        s.z[i] = points[i].z;
    }
    CH3D(s, points.size(), 0);

    const std::string path = argv[4];
    OutputFile out = path[0] == '-' ? OutputFile::standard_output("file not stored.")
                                    : OutputFile(path, "file not stored.");
    StlBinaryWriter writer(std::move(out), static_cast<uint32_t>(s.hull_faces));
    for (uint64_t j = 0; j < s.hull_faces; ++j) {
        uint64_t corner[3];
        ch3d_face(s, j, corner);
        int64_t p[3][3];
        for (int c = 0; c < 3; ++c) {
            p[c][0] = s.x[corner[c]], p[c][1] = s.y[corner[c]], p[c][2] = s.z[corner[c]];
        }
        const int64_t ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
        const int64_t wx = p[2][0] - p[0][0], wy = p[2][1] - p[0][1], wz = p[2][2] - p[0][2];
        const int64_t n[3] = {uy * wz - wy * uz, uz * wx - ux * wz, ux * wy - uy * wx};
        const float normal[3] = {float(n[0]), float(n[1]), float(n[2])};
        float vertex[9];
        for (int c = 0; c < 3; ++c) {
            for (int a = 0; a < 3; ++a) vertex[3 * c + a] = float(p[c][a]);
        }
        const uint16_t attribute = 0x8000 | (n[0] ? 0x7C00 : 0) | (n[1] ? 0x03E0 : 0) |
                                   (n[2] ? 0x001F : 0);
        writer.write_facet(normal, vertex, attribute);
    }
    writer.finish();
    ch3d_free(std::move(state));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(hull_mesh, argc, argv, "memory allocation error.");
}
