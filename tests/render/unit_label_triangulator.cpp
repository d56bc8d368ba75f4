// The labelled mask triangulator: groups of one label triangulated apart, the literal small
// cases, exact tiling with labels on random grids, windows, both forms, 16-bit limits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "render/label_triangulator.h"
#include "triangle_check.h"

namespace {

// Runs hand-drawn and random label grids through the triangulator and checks the triangles that
// come back. The callback receives only corners and a label, so collect appends them to this
// shared vector, which has to be cleared before each run or the triangles of two runs mix. The
// triangulate helper does a whole round for one picture: fill the work grids, clear, run, free,
// check the tiling, return a copy. Tests that need a window or a grid at the size limit drive the
// triangulator directly and do the clearing themselves.
std::vector<Tri> collected;

void collect(int x0, int y0, int x1, int y1, int x2, int y2, int32_t label) {
    collected.push_back(Tri{{x0, y0, x1, y1, x2, y2}, label});
}

// Triangulates a picture whose letters are labels ('a' is label 0, 'A' label -1 ...) and whose
// '.' cells are outside, over the whole grid.
int32_t letter_label(char c) { return c >= 'a' ? c - 'a' : 'A' - c - 1; }

// Checks the exact tiling itself, so callers only add counts or literal corners. The picture needs
// at least one row, and its rows must be as long as the first.
std::vector<Tri> triangulate(const std::vector<std::string>& picture) {
    const int height = int(picture.size()), width = int(picture[0].size());
    LabelTriangulator w;
    label_work_alloc(w, width, height);
    w.callback = collect;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            w.cells[y][x] = picture[y][x] == '.' ? 1 : 0;
            // Letters give labels from -26 to 25, so 12345 on an outside cell would stand out if
            // it ever reached a triangle.
            w.labels[y][x] = picture[y][x] == '.' ? 12345 : letter_label(picture[y][x]);
        }
    collected.clear();
    // Window bounds are inclusive, hence the - 1 on both sides.
    triangulate_label_mask(w, 0, 0, width - 1, height - 1);
    label_work_free(w);
    expect_tiling(collected, width, height, [&](int x, int y) { return picture[y][x] != '.'; },
                  [&](int x, int y) { return letter_label(picture[y][x]); });
    return collected;
}

int count_label(const std::vector<Tri>& t, int32_t label) {
    int n = 0;
    for (const Tri& tri : t) n += tri.label == label;
    return n;
}

TEST(LabelTriangulator, LabelsPartTheRegion) {
    EXPECT_TRUE(triangulate({"..", ".."}).empty());
    EXPECT_EQ(triangulate({"bb"}).size(), 2u);
    std::vector<Tri> two = triangulate({"bc"});
    EXPECT_EQ(count_label(two, 1), 2);
    EXPECT_EQ(count_label(two, 2), 2);
    EXPECT_EQ(triangulate({"dd", "dd"}).size(), 2u);
    std::vector<Tri> l_shape = triangulate({"dd", "de"});
    EXPECT_EQ(count_label(l_shape, 4), 2);  // the square; the L of label 3 is tiled apart
    // The L has 6 corners, and a polygon without holes splits into corners minus 2 triangles: 6 -
    // 2 = 4.
    EXPECT_EQ(count_label(l_shape, 3), 4);
    // Cells of one label that touch only at a corner still need two triangles each.
    EXPECT_EQ(triangulate({"f.", ".f"}).size(), 4u);
    std::vector<Tri> negative = triangulate({".B."});
    ASSERT_EQ(negative.size(), 2u);
    // 'B' gives 'A' - 'B' - 1 = -2.
    EXPECT_EQ(negative[0].label, -2);
}

TEST(LabelTriangulator, OneCellGivesTheBinaryTriangles) {
    std::vector<Tri> t = triangulate({"...", ".a.", "..."});
    ASSERT_EQ(t.size(), 2u);
    // Corners are grid line positions, so cell (1, 1) spans (1, 1) to (2, 2); the order of
    // triangles and corners is compared too.
    EXPECT_EQ(t[0].c, (std::array<int, 6>{2, 2, 1, 2, 2, 1}));
    EXPECT_EQ(t[1].c, (std::array<int, 6>{1, 2, 1, 1, 2, 1}));
}

TEST(LabelTriangulator, RandomLabelGridsAreTiledPerLabel) {
    std::mt19937 random(21);
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + int(random() % 30), height = 1 + int(random() % 25);
        const int labels = 1 + int(random() % 4);
        // Gives 30 to 100; at 100 no cell is skipped, since random() % 100 stays below it.
        const unsigned density = 30 + random() % 71;
        std::vector<std::string> picture(size_t(height), std::string(size_t(width), '.'));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (random() % 100 >= density) continue;
                // Mostly blocks of one label, with stray cells of others.
                int label = (x / 4 + y / 3) % labels;
                if (random() % 8 == 0) label = int(random() % labels);
                // Odd rounds use labels 0 to 3, even rounds -1 to -4.
                picture[y][x] = char((round % 2 ? 'a' : 'A') + label);
            }
        SCOPED_TRACE("round " + std::to_string(round));
        triangulate(picture);
        // A fatal failure inside expect_tiling only leaves that helper, so the loop has to stop
        // here.
        if (HasFatalFailure()) return;
    }
}

TEST(LabelTriangulator, WindowsIgnoreEverythingOutsideAndBothFormsAgree) {
    std::mt19937 random(8);
    const int width = 24, height = 18;
    LabelTriangulator w;
    label_work_alloc(w, width, height);
    w.callback = collect;
    uint8_t** cells = nullptr;
    int32_t** labels = nullptr;
    label_grids_alloc(width, height, &cells, &labels);
    for (int round = 0; round < 50; ++round) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Both forms get identical grids, so their output can be compared directly.
                cells[y][x] = w.cells[y][x] = random() % 4 ? 0 : 1;
                labels[y][x] = w.labels[y][x] = int32_t(random() % 3) - 1;
            }
        // The far bound is drawn from x1 to width - 1, so a window is never empty; x1 = 20 gives
        // x2 from 20 to 23.
        const int x1 = int(random() % width), x2 = x1 + int(random() % (width - x1));
        const int y1 = int(random() % height), y2 = y1 + int(random() % (height - y1));
        collected.clear();
        triangulate_label_mask(w, x1, y1, x2, y2);
        std::vector<Tri> record = collected;
        // Cells are read again after the run, so this also relies on the triangulator leaving them
        // as they were filled.
        auto inside = [&](int x, int y) {
            return x >= x1 && x <= x2 && y >= y1 && y <= y2 && w.cells[y][x] == 0;
        };
        expect_tiling(record, width, height, inside,
                      [&](int x, int y) { return w.labels[y][x]; });
        collected.clear();
        triangulate_labels(x1, y1, x2, y2, cells, labels, collect);
        EXPECT_EQ(collected, record);
    }
    label_grids_free(cells, labels);
    label_work_free(w);
}

TEST(LabelTriangulator, DoubledCornersReachTheSixteenBitLimit) {
    LabelTriangulator w;
    label_work_alloc(w, kLabelGridMaxSide, 1);
    w.callback = collect;
    for (int x = 0; x < kLabelGridMaxSide; ++x) w.cells[0][x] = 1;
    // The right edge of this cell is at 32767, and twice that, 65534, still fits an unsigned
    // 16-bit number.
    w.cells[0][32766] = 0;
    w.labels[0][32766] = 1 << 29;
    collected.clear();
    triangulate_label_mask(w, 32700, 0, 32766, 0);
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected[0], (Tri{{32767, 1, 32766, 1, 32767, 0}, 1 << 29}));
    label_work_free(w);
}

TEST(LabelTriangulator, RefusesGridsAndWindowsBeyondItsLimits) {
    LabelTriangulator w;
    // The exit happens in a child process, so w is still unused here when the 3 x 3 allocation
    // follows.
    EXPECT_EXIT(label_work_alloc(w, kLabelGridMaxSide + 1, 1), testing::ExitedWithCode(1),
                "^image too large for the mask triangulator\\.\n$");
    label_work_alloc(w, 3, 3);
    w.callback = collect;
    // Rows run from 0 to 2, so the inclusive bound y2 = 3 is one too far.
    EXPECT_EXIT(triangulate_label_mask(w, 0, 1, 2, 3), testing::ExitedWithCode(1),
                "^bad triangulation window\\.\n$");
}

}  // namespace
