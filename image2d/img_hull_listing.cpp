// img_hull_listing: for every value of a grey image that the range list selects, the convex
// hull of its pixels (unit squares, pixel-corner coordinates): the value and the vertex count,
// then the vertices in polygon order. All hulls come from one pass over the rows.
#include <cstdio>
#include <string>

#include "error/error.h"
#include "lists/range_list.h"
#include "tiff/tiff_read.h"
#include "value_hulls.h"

namespace {

int list_hulls(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : img_hull_listing TIFF rangeList");
    const RangeFlags selected = parse_range_list(argv[2], 65535);
    const ImageRows image = read_tiff_image(argv[1]);
    for (const ValueHull& hull : build_value_hulls(image, selected)) {
        const std::vector<HullPoint> polygon = hull_polygon(hull);
        std::printf("%d\t%d\n", hull.value, static_cast<int>(polygon.size()));
        for (const HullPoint& p : polygon)
            std::printf("%lld\t%lld\n", static_cast<long long>(p.x), static_cast<long long>(p.y));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(list_hulls, argc, argv, "memory allocation error.");
}
