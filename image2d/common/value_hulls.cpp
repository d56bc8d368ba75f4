#include "value_hulls.h"

#include <algorithm>
#include <memory>

namespace {

constexpr size_t kValues = 65536;

// Appends p to a chain, first dropping every last point that does not turn strictly the
// chain's way (equal points and points on the line from the one before to p go too). The
// products are formed in 64 bits, exact for any image the readers accept.
void add_chain_point(std::vector<HullPoint>& chain, HullPoint p) {
    while (chain.size() >= 2) {
        const HullPoint& q = chain[chain.size() - 1];
        const HullPoint& r = chain[chain.size() - 2];
        if ((q.y - p.y) * (r.x - p.x) < (q.x - p.x) * (r.y - p.y)) break;
        chain.pop_back();
    }
    chain.push_back(p);
}

// The first and last column of each value in the current row, and the values met in it.
struct RowScan {
    std::vector<int32_t> first;
    std::vector<int32_t> last;
    std::vector<uint16_t> met;

    explicit RowScan(int32_t width) : first(kValues, width), last(kValues, 0) {}
};

void scan_row(const uint16_t* row, int32_t width, const uint8_t* selected, RowScan& scan) {
    for (int32_t x = 0; x < width; ++x) {
        const uint16_t v = row[x];
        if (!selected[v]) continue;
        scan.last[v] = x;
        if (scan.first[v] == width) {
            scan.first[v] = x;
            scan.met.push_back(v);
        }
    }
}

// Adds the row's corners of value v at row k to its hull (made on its first row).
void add_row_corners(ValueHull& hull, int64_t first, int64_t last, int64_t k) {
    add_chain_point(hull.left, {first, k});
    add_chain_point(hull.left, {first, k + 1});
    add_chain_point(hull.right, {-last, k});
    add_chain_point(hull.right, {-last, k + 1});
}

}  // namespace

std::vector<ValueHull> build_value_hulls(const ImageRows& image, const RangeFlags& selected) {
    const int32_t width = image.width();
    RowScan scan(width);
    std::vector<std::unique_ptr<ValueHull>> hulls(kValues);
    for (int32_t k = 0; k < image.height(); ++k) {
        scan_row(image.row(k), width, selected.data(), scan);
        while (!scan.met.empty()) {
            const uint16_t v = scan.met.back();
            scan.met.pop_back();
            if (!hulls[v]) {
                hulls[v] = std::make_unique<ValueHull>();
                hulls[v]->value = v;
            }
            add_row_corners(*hulls[v], scan.first[v], scan.last[v], k);
            scan.first[v] = width;
        }
    }
    std::vector<ValueHull> result;
    for (auto& hull : hulls)
        if (hull) result.push_back(std::move(*hull));
    return result;
}

std::vector<HullPoint> hull_polygon(const ValueHull& hull) {
    std::vector<HullPoint> polygon(hull.left);
    for (auto p = hull.right.rbegin(); p != hull.right.rend(); ++p) polygon.push_back({1 - p->x, p->y});
    return polygon;
}
