// The binary mask triangulator: the literal small cases, exact tiling of random and
// structured masks, windows, both forms agreeing, and the 16-bit corner limits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "render/mask_triangulator.h"
#include "triangle_check.h"

namespace {

// Checks the triangles for masks in which 0 marks a covered cell, first against literal corner
// lists and then by exact tiling. As the callback carries no user data, collect gathers the output
// in this shared vector, and each run must clear it first. The triangulate helper allocates,
// fills, runs and frees for one picture but does not check the tiling, so its callers do that
// where they need it. The window and limit tests keep their own work object.
std::vector<Tri> collected;

void collect(int x0, int y0, int x1, int y1, int x2, int y2) {
    collected.push_back(Tri{{x0, y0, x1, y1, x2, y2}});
}

// Triangulates the cells marked '#' of the picture (rows of equal length) over the whole grid.
std::vector<Tri> triangulate(const std::vector<std::string>& picture) {
    // The width comes from the first row, so a picture without rows cannot be passed.
    const int height = int(picture.size()), width = int(picture[0].size());
    MaskTriangulator w;
    mask_work_alloc(w, width, height);
    w.callback = collect;
    // The sense is inverted on purpose: '#' becomes 0, which selects the cell, and anything else
    // becomes 1.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) w.rows[y][x] = picture[y][x] == '#' ? 0 : 1;
    collected.clear();
    triangulate_mask(w, 0, 0, width - 1, height - 1);
    mask_work_free(w);
    return collected;
}

// The label is left at its default, as in collect, so comparing two lists comes down to corners
// and order.
std::vector<Tri> tris(std::initializer_list<std::array<int, 6>> list) {
    std::vector<Tri> out;
    for (const auto& c : list) out.push_back(Tri{c});
    return out;
}

TEST(MaskTriangulator, LiteralCases) {
    EXPECT_TRUE(triangulate({"...", "..."}).empty());
    EXPECT_EQ(triangulate({"....", "..#.", "...."}),
              tris({{3, 2, 2, 2, 3, 1}, {2, 2, 2, 1, 3, 1}}));
    EXPECT_EQ(triangulate({"##", "##"}), tris({{2, 2, 0, 2, 2, 0}, {0, 2, 0, 0, 2, 0}}));
    // A filled rectangle costs two triangles whatever its size, here 5 x 2 cells.
    EXPECT_EQ(triangulate({".......", ".#####.", ".#####.", "......."}).size(), 2u);
    // Both diagonal directions are tried, because the cells meet in a single corner and must stay
    // two separate squares of two triangles.
    for (auto picture : {std::vector<std::string>{"#.", ".#"}, std::vector<std::string>{".#", "#."}}) {
        std::vector<Tri> t = triangulate(picture);
        EXPECT_EQ(t.size(), 4u);
        expect_tiling(t, 2, 2, [&](int x, int y) { return picture[y][x] == '#'; });
    }
    std::vector<Tri> u = triangulate({"#.#", "###"});
    // The U has 8 corners, so it splits into 8 - 2 = 6 triangles.
    EXPECT_EQ(u.size(), 6u);
    expect_tiling(u, 3, 2, [](int x, int y) { return y == 1 || x != 1; });
    // The count and the tiling would hold for other splits too, so this looks for one triangle
    // having both ends of the expected diagonal as corners.
    bool diagonal = false;  // from the merge corner (2, 1) to (0, 2)
    for (const Tri& t : u)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                diagonal |= t.c[2 * i] == 2 && t.c[2 * i + 1] == 1 && t.c[2 * j] == 0 &&
                            t.c[2 * j + 1] == 2;
    EXPECT_TRUE(diagonal);
}

TEST(MaskTriangulator, RandomAndStructuredMasksAreTiledExactly) {
    std::mt19937 random(20);
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + int(random() % 40), height = 1 + int(random() % 30);
        // Ranges from 0 to 99, so a round may have an empty mask but full ones come only by
        // chance.
        const unsigned density = random() % 100;
        const int kind = round % 3;
        std::vector<std::string> picture(size_t(height), std::string(size_t(width), '.'));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool on = random() % 100 < density;
                // Checkerboard of 3 x 2 blocks in which about one cell in 50 is flipped: cell (4,
                // 3) gives 1 + 1 = 2, even, so it is on unless flipped.
                if (kind == 1) on = ((x / 3 + y / 2) % 2 == 0) != (random() % 50 == 0);  // blocks
                if (kind == 2) on = (x * x + y * y) % 7 < 3;                               // rings
                picture[y][x] = on ? '#' : '.';
            }
        std::vector<Tri> t = triangulate(picture);
        SCOPED_TRACE("round " + std::to_string(round));
        expect_tiling(t, width, height, [&](int x, int y) { return picture[y][x] == '#'; });
        // ASSERT failures in expect_tiling return only from it, so later rounds are cut off here.
        if (HasFatalFailure()) return;
    }
}

TEST(MaskTriangulator, WindowsReadOnlyTheirCellsAndBothFormsAgree) {
    std::mt19937 random(7);
    const int width = 30, height = 20;
    MaskTriangulator w;
    mask_work_alloc(w, width, height);
    w.callback = collect;
    uint8_t** shared_rows = nullptr;
    binary_grid_alloc(width, height, &shared_rows);
    for (int round = 0; round < 50; ++round) {
        // About a third of the cells get a value from 1 to 255, since any nonzero value has to
        // count as outside, not just 1.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                shared_rows[y][x] = w.rows[y][x] = random() % 3 ? 0 : uint8_t(1 + random() % 255);
        const int x1 = int(random() % width), x2 = x1 + int(random() % (width - x1));
        const int y1 = int(random() % height), y2 = y1 + int(random() % (height - y1));
        collected.clear();
        triangulate_mask(w, x1, y1, x2, y2);
        std::vector<Tri> record = collected;
        // Selected cells beyond the window are expected to stay uncovered, although they are 0 in
        // the grid.
        expect_tiling(record, width, height, [&](int x, int y) {
            return x >= x1 && x <= x2 && y >= y1 && y <= y2 && w.rows[y][x] == 0;
        });
        collected.clear();
        triangulate_binary_old(x1, y1, x2, y2, shared_rows, collect);
        // Equality covers the order of the triangles as well as their corners.
        EXPECT_EQ(collected, record);
    }
    binary_grid_free(shared_rows);
    mask_work_free(w);
}

TEST(MaskTriangulator, CornerCoordinatesReachTheSixteenBitLimit) {
    MaskTriangulator w;
    mask_work_alloc(w, kMaskGridMaxSide, 2);
    w.callback = collect;
    for (int x = 0; x < kMaskGridMaxSide; ++x) w.rows[0][x] = w.rows[1][x] = 1;
    // The last two cells span x from 65533 to 65535, and 65535 is the largest unsigned 16-bit
    // value.
    w.rows[1][65534] = w.rows[1][65533] = 0;
    collected.clear();
    triangulate_mask(w, 0, 0, 65534, 1);
    EXPECT_EQ(collected, tris({{65535, 2, 65533, 2, 65535, 1}, {65533, 2, 65533, 1, 65535, 1}}));
    mask_work_free(w);
}

TEST(MaskTriangulator, RefusesGridsAndWindowsBeyondItsLimits) {
    MaskTriangulator w;
    EXPECT_EXIT(mask_work_alloc(w, kMaskGridMaxSide + 1, 1), testing::ExitedWithCode(1),
                "^image too large for the mask triangulator\\.\n$");
    // The null grid pointer shows that the size has to be refused before anything is stored
    // through it.
    EXPECT_EXIT(binary_grid_alloc(1, kMaskGridMaxSide + 1, nullptr), testing::ExitedWithCode(1),
                "^image too large for the mask triangulator\\.\n$");
    mask_work_alloc(w, 4, 4);
    w.callback = collect;
    // Columns run from 0 to 3, so an inclusive x2 of 4 is just outside.
    EXPECT_EXIT(triangulate_mask(w, 0, 0, 4, 3), testing::ExitedWithCode(1),
                "^bad triangulation window\\.\n$");
    EXPECT_EXIT(triangulate_mask(w, -1, 0, 2, 3), testing::ExitedWithCode(1),
                "^bad triangulation window\\.\n$");
}

}  // namespace
