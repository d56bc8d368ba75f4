// Checks shared by the triangulator tests: collected triangles and whether they tile a set of
// grid cells exactly.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct Tri {
    std::array<int, 6> c;  // x0, y0, x1, y1, x2, y2
    int32_t label = 0;
    bool operator==(const Tri& o) const { return c == o.c && label == o.label; }
};

inline int64_t twice_area(const Tri& t) {
    return int64_t(t.c[2] - t.c[0]) * (t.c[5] - t.c[1]) - int64_t(t.c[3] - t.c[1]) * (t.c[4] - t.c[0]);
}

inline bool contains(const Tri& t, double px, double py) {
    auto side = [&](int i, int j) {
        return (t.c[2 * j] - t.c[2 * i]) * (py - t.c[2 * i + 1]) -
               (t.c[2 * j + 1] - t.c[2 * i + 1]) * (px - t.c[2 * i]);
    };
    return side(0, 1) > 0 && side(1, 2) > 0 && side(2, 0) > 0;
}

// Every triangle has positive orientation, the areas sum to the number of cells for which
// `region` is true, and sample points inside every cell of the width x height grid lie in
// exactly one triangle of the cell's own group (label) or, outside the region, in none.
// `label_of` gives the label a triangle covering the cell must carry.
inline void expect_tiling(const std::vector<Tri>& tris, int width, int height,
                          const std::function<bool(int, int)>& region,
                          const std::function<int32_t(int, int)>& label_of = nullptr) {
    int64_t area = 0, cells = 0;
    for (const Tri& t : tris) {
        ASSERT_GT(twice_area(t), 0);
        area += twice_area(t);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) cells += region(x, y);
    EXPECT_EQ(area, 2 * cells);
    static const double offsets[][2] = {{0.1234, 0.5678}, {0.8765, 0.2109}, {0.5011, 0.4987},
                                        {0.0517, 0.0731}, {0.9433, 0.9611}};
    std::vector<std::vector<int>> hits(size_t(width) * height);
    for (size_t i = 0; i < tris.size(); ++i) {
        const Tri& t = tris[i];
        int xmin = std::min({t.c[0], t.c[2], t.c[4]}), xmax = std::max({t.c[0], t.c[2], t.c[4]});
        int ymin = std::min({t.c[1], t.c[3], t.c[5]}), ymax = std::max({t.c[1], t.c[3], t.c[5]});
        ASSERT_GE(xmin, 0);
        ASSERT_GE(ymin, 0);
        ASSERT_LE(xmax, width);
        ASSERT_LE(ymax, height);
        for (int y = ymin; y < ymax; ++y)
            for (int x = xmin; x < xmax; ++x)
                for (int k = 0; k < 5; ++k)
                    if (contains(t, x + offsets[k][0], y + offsets[k][1]))
                        hits[size_t(y) * width + x].push_back(int(i));
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::vector<int>& h = hits[size_t(y) * width + x];
            if (!region(x, y)) {
                ASSERT_TRUE(h.empty()) << "cell " << x << "," << y << " is outside";
                continue;
            }
            ASSERT_EQ(h.size(), 5u) << "cell " << x << "," << y;
            if (label_of) {
                for (int i : h) ASSERT_EQ(tris[size_t(i)].label, label_of(x, y)) << x << "," << y;
            }
        }
}
