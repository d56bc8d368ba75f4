// The older depth raster: triangles against the rounded corner triangle and its depth plane
// in both windings, the strictly-nearer test at the box's far and near corners, segments,
// clipping of NaN and far points, the zero-range guard, depth-map shading and the plot target.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "render/depth_raster.h"

namespace {

// One call of the plot callback: the raster column and row, and the world point reported for them.
// The tests draw into the single raster behind depth_raster(), between depth_raster_begin and
// depth_raster_end, and compare these records with the stored depths.
struct Pixel {
    int x, y;
    double wx, wy, wz;
};
// Grows across calls and tests, so a test clears it before the drawing it wants to examine.
std::vector<Pixel> seen;

// Being a plain function with no state of its own, it has to leave its records in a global.
// Passing nullptr instead draws without reporting.
void record(int x, int y, double wx, double wy, double wz) { seen.push_back({x, y, wx, wy, wz}); }

const double kPi = 3.141592653589793;

// The raster position of a world point as the view mapping defines it, before rounding.
void position(const DepthRaster& r, const double p[3], double out[3]) {
    // Each output is the dot product with one view axis, less the box's minimum along that axis,
    // times its scale: column, row, then depth.
    const double* axes[3] = {r.ex, r.ey, r.ez};
    const double mins[3] = {r.xmin, r.ymin, r.zmin}, scales[3] = {r.sx, r.sy, r.sz};
    for (int i = 0; i < 3; ++i)
        out[i] = (axes[i][0] * p[0] + axes[i][1] * p[1] + axes[i][2] * p[2] - mins[i]) * scales[i];
}

// Returns a copy, because the next depth_raster_begin starts the shared raster over.
std::vector<uint16_t> snapshot() { return depth_raster().depth; }

TEST(DepthRaster, TrianglesCoverTheRoundedTriangleWithItsPlaneDepthInBothWindings) {
    // The fixed seed repeats the same 200 triangles, so a reported trial number can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0.0, 10.0);
    for (int trial = 0; trial < 200; ++trial) {
        // Azimuth runs from 0 to 6 and elevation from -1.5 to 1.5 radians, just short of looking
        // straight up or down.
        const double az = coordinate(random) * 0.6, el = coordinate(random) * 0.3 - 1.5;
        ASSERT_EQ(depth_raster_begin(37, 29, az, el, 0, 0, 0, 10, 10, 10), 1);
        double p[3][3];
        for (auto& corner : p)
            for (double& v : corner) v = coordinate(random);
        seen.clear();
        depth_raster_triangle(p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0],
                              p[2][1], p[2][2], record);
        const std::vector<uint16_t> forward = snapshot();
        const std::vector<Pixel> forward_pixels = seen;
        // The same view is begun again to empty the depths; otherwise the first triangle would
        // still be there and the comparison would prove nothing.
        ASSERT_EQ(depth_raster_begin(37, 29, az, el, 0, 0, 0, 10, 10, 10), 1);
        // Swapping the second and third corners reverses the winding and nothing else.
        depth_raster_triangle(p[0][0], p[0][1], p[0][2], p[2][0], p[2][1], p[2][2], p[1][0],
                              p[1][1], p[1][2], nullptr);
        EXPECT_EQ(snapshot(), forward) << "trial " << trial;

        // The rounded corners, the doubled area and the plane through the corner depths.
        const DepthRaster& r = depth_raster();
        double q[3][3];
        for (int i = 0; i < 3; ++i) {
            position(r, p[i], q[i]);
            // Corners are rounded to whole pixels before coverage is decided, so the expected
            // triangle must be built from the rounded positions.
            for (int k = 0; k < 3; ++k) q[i][k] = std::trunc(q[i][k] + 0.5);
        }
        const double area = (q[1][0] - q[0][0]) * (q[2][1] - q[0][1]) -
                            (q[1][1] - q[0][1]) * (q[2][0] - q[0][0]);
        // The sign of the area is multiplied in, so that inside is zero or more on all three edges
        // in either winding.
        auto edge = [&](int i, int j, double x, double y) {
            return ((q[j][0] - q[i][0]) * (y - q[i][1]) - (q[j][1] - q[i][1]) * (x - q[i][0])) *
                   (area > 0 ? 1 : -1);
        };
        int drawn = 0;
        for (int y = 0; y < r.h; ++y) {
            for (int x = 0; x < r.w; ++x) {
                // Pixels exactly on an edge count as inside. A triangle whose rounded corners are
                // collinear has area 0 and must leave the raster empty.
                const bool in = area != 0 && edge(0, 1, x, y) >= 0 && edge(1, 2, x, y) >= 0 &&
                                edge(2, 0, x, y) >= 0;
                const uint16_t d = forward[size_t(y) * r.w + x];
                if (!in) {
                    EXPECT_EQ(d, 0) << "outside pixel drawn at " << x << "," << y;
                    continue;
                }
                // Barycentric plane depth at the pixel.
                const double l1 = edge(2, 0, x, y) / std::fabs(area);
                const double l2 = edge(0, 1, x, y) / std::fabs(area);
                const double l0 = 1 - l1 - l2;
                const double plane = l0 * q[0][2] + l1 * q[1][2] + l2 * q[2][2];
                // The stored depth is a whole number, so it may differ from the exact plane by up
                // to one unit.
                EXPECT_NEAR(d, plane, 1.0) << x << "," << y;
                // A covered pixel whose depth comes out as 0 is not nearer than the empty raster
                // and is not plotted, so only positive depths are counted against the callbacks.
                drawn += d > 0;
            }
        }
        EXPECT_EQ(size_t(drawn), forward_pixels.size()) << "trial " << trial;
        for (const Pixel& px : forward_pixels) {
            EXPECT_GE(px.x, 0);
            EXPECT_LT(px.x, r.w);
            // The world point lies on the view ray of the pixel: it projects back onto it.
            const double world[3] = {px.wx, px.wy, px.wz};
            double back[3];
            position(r, world, back);
            EXPECT_NEAR(back[0], px.x, 1e-6);
            EXPECT_NEAR(back[1], px.y, 1e-6);
            // The reported point matches the stored whole-number depth, not the unrounded plane.
            EXPECT_NEAR(back[2], forward[size_t(px.y) * r.w + px.x], 1e-6);
        }
        depth_raster_end();
    }
}

TEST(DepthRaster, CollinearCornersDrawNothingAndTheNearerTriangleWins) {
    // Seen along +x: columns from y, rows from z; the corners round to (0,0), (10,10), (19,19).
    ASSERT_EQ(depth_raster_begin(20, 20, 0, 0, 0, 0, 0, 1, 1, 1), 1);
    depth_raster_triangle(0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, nullptr);
    for (uint16_t d : depth_raster().depth) EXPECT_EQ(d, 0);
    // Two equal triangles: the second one stores nothing.
    depth_raster_triangle(0, 0, 0.5, 1, 0, 0.5, 0, 1, 0.5, nullptr);
    seen.clear();
    depth_raster_triangle(0, 0, 0.5, 1, 0, 0.5, 0, 1, 0.5, record);
    EXPECT_TRUE(seen.empty());
    depth_raster_end();
}

TEST(DepthRaster, FarCornerIsNeverDrawnAndNearCornerGetsFullDepth) {
    // Seen from azimuth 0, elevation 0 the eye looks along +x: x = 0 is far, x = 1 near.
    ASSERT_EQ(depth_raster_begin(5, 5, 0, 0, 0, 0, 0, 1, 1, 1), 1);
    seen.clear();
    // The far corner maps to depth 0, the value of an empty pixel, and therefore fails the
    // strictly-nearer test.
    zbuf_plot_point(0, 0, 0, record);
    EXPECT_TRUE(seen.empty());
    zbuf_plot_point(1, 1, 1, record);
    // The size is asserted because the lines below read the first record.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(depth_raster().at(seen[0].x, seen[0].y), 65535);
    EXPECT_EQ(seen[0].x, 4);
    EXPECT_EQ(seen[0].y, 4);
    zbuf_plot_point(1, 1, 1, record);  // equal depth: not nearer
    EXPECT_EQ(seen.size(), 1u);
    depth_raster_end();
}

TEST(DepthRaster, SegmentsIncludeBothEndsAndAOnePixelSegmentTakesTheNearerEnd) {
    ASSERT_EQ(depth_raster_begin(11, 11, 0, 0, 0, 0, 0, 1, 1, 1), 1);
    seen.clear();
    depth_raster_line(0.5, 0, 0, 0.5, 1, 0.3, record);  // along the columns, rising row 0..3
    // The line spans 11 columns and rises only 3 rows, so it has one pixel for each column.
    ASSERT_EQ(seen.size(), 11u);
    EXPECT_EQ(seen.front().x, 0);
    EXPECT_EQ(seen.back().x, 10);
    EXPECT_EQ(seen.back().y, 3);
    seen.clear();
    // Columns 5 and 5.1 both round to 5, as do the rows, so the segment shrinks to one pixel. Its
    // ends differ in depth, 0.2 against 0.9, and the larger one is nearer.
    depth_raster_line(0.2, 0.5, 0.5, 0.9, 0.51, 0.51, record);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(depth_raster().at(5, 5), uint16_t(std::trunc(0.9 * 65535 + 0.5)));
    depth_raster_end();
}

TEST(DepthRaster, NanAndFarPointsNeverWriteOutsideTheRaster) {
    const double nan = std::nan(""), far = 1e30;
    ASSERT_EQ(depth_raster_begin(8, 6, 0.7, 0.2, 0, 0, 0, 1, 1, 1), 1);
    seen.clear();
    depth_raster_triangle(nan, 0, 0, 1, 1, 1, 0, 1, 0, record);
    // A corner at 1e30 drops the whole triangle. The same holds for the segment below, although it
    // runs through the middle of the box.
    depth_raster_triangle(far, 0, 0, 1, 1, 1, 0, 1, 0, record);
    depth_raster_line(nan, 0, 0, 1, 1, 1, record);
    depth_raster_line(-far, 0.5, 0.5, far, 0.5, 0.5, record);
    zbuf_plot_point(nan, nan, nan, record);
    zbuf_plot_point(5, 5, 5, record);
    EXPECT_TRUE(seen.empty());
    depth_raster_end();
    // Triangles and segments reaching well beyond the box are cut to the raster: the plane
    // x = 0.5 seen along +x, far larger than the box, fills it.
    ASSERT_EQ(depth_raster_begin(8, 6, 0, 0, 0, 0, 0, 1, 1, 1), 1);
    depth_raster_line(-30, -20, -40, 30, 20, 40, record);
    // The two triangles share a diagonal and form a square from -50 to 50 in y and z, so that no
    // corner or outer edge lies in view.
    depth_raster_triangle(0.5, -50, -50, 0.5, 50, -50, 0.5, -50, 50, record);
    depth_raster_triangle(0.5, 50, 50, 0.5, 50, -50, 0.5, -50, 50, record);
    for (const Pixel& px : seen) {
        EXPECT_TRUE(px.x >= 0 && px.x < 8 && px.y >= 0 && px.y < 6) << px.x << "," << px.y;
    }
    // Depth at x = 0.5 is about half of 65535, so a zero here would mean a pixel that was not
    // covered.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_GT(depth_raster().at(x, y), 0);
    depth_raster_end();
}

TEST(DepthRaster, FlatBoxSeenEdgeOnGetsZeroScales) {
    // The box has no extent in y, which supplies the columns at this azimuth. The scale becomes 0
    // instead of a division by zero.
    ASSERT_EQ(depth_raster_begin(1, 4, 0, 0, 0, 0, 0, 1, 0, 1), 1);
    EXPECT_EQ(depth_raster().sx, 0.0);
    seen.clear();
    depth_raster_triangle(0, 0, 0, 1, 0, 0, 1, 0, 1, record);
    depth_raster_line(0, 0, 0, 1, 0, 1, record);
    for (const Pixel& px : seen) {
        EXPECT_EQ(px.x, 0);
        // Going from pixel back to world must cope with the zero scale too, hence the check for
        // finite numbers.
        EXPECT_TRUE(std::isfinite(px.wx) && std::isfinite(px.wy) && std::isfinite(px.wz));
    }
    // An empty raster is a valid one: begin succeeds, and drawing and shading do nothing. A
    // negative width is refused with 0.
    EXPECT_EQ(depth_raster_begin(0, 0, 0, 0, 0, 0, 0, 1, 1, 1), 1);
    depth_raster_triangle(0, 0, 0, 1, 0, 0, 1, 0, 1, record);
    shade_depth_map(0, 0, [](int, int, double) { ADD_FAILURE(); });
    EXPECT_EQ(depth_raster_begin(-1, 3, 0, 0, 0, 0, 0, 1, 1, 1), 0);
    depth_raster_end();
}

// Global so that the shading callback can fill it without capturing anything.
std::vector<std::vector<double>> shades;

TEST(DepthRaster, ShadingOfAFaceOnSquareIsOneInsideAndDarkerAtTheBorder) {
    // The face x = 1 seen squarely from azimuth 0, elevation 0 fills the raster at depth 65535.
    ASSERT_EQ(depth_raster_begin(6, 5, 0, 0, 0, 0, 0, 1, 1, 1), 1);
    // The square face is split along its diagonal into two triangles with the same winding.
    depth_raster_triangle(1, 0, 0, 1, 1, 0, 1, 1, 1, nullptr);
    depth_raster_triangle(1, 0, 0, 1, 1, 1, 1, 0, 1, nullptr);
    shades.assign(5, std::vector<double>(6, -1));
    // The view angles repeat those given to depth_raster_begin. The callback gets the column
    // first, while the table is indexed by row first.
    shade_depth_map(0, 0, [](int x, int y, double c) { shades[y][x] = c; });
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool border = x == 0 || x == 5 || y == 0 || y == 4;
            if (border) EXPECT_LT(shades[y][x], 0.25) << x << "," << y;
            else EXPECT_DOUBLE_EQ(shades[y][x], 1.0) << x << "," << y;
        }
    }
    depth_raster_end();
}

TEST(DepthRaster, FacetViewCosineAndBoxExtent) {
    // The corner order gives a normal along +x, towards the eye at azimuth 0, so the cosine is 1;
    // the next line swaps two corners and turns it to -1.
    EXPECT_DOUBLE_EQ(facet_view_cosine(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1), 1.0);
    EXPECT_DOUBLE_EQ(facet_view_cosine(0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0), -1.0);
    // Collinear corners have no normal, and the result is 0 instead of NaN.
    EXPECT_EQ(facet_view_cosine(0.3, 0.2, 0, 0, 0, 1, 1, 1, 2, 2, 2), 0.0);
    // A quarter turn of azimuth puts the eye on the +y side, which is where this facet's normal
    // points.
    EXPECT_NEAR(facet_view_cosine(kPi / 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0), 1.0, 1e-15);
    double w, h;
    projected_box_extent(0, 0, 0, 0, 0, 3, 4, 5, &w, &h);
    EXPECT_DOUBLE_EQ(w, 4);
    EXPECT_DOUBLE_EQ(h, 5);
    // Seen from straight above and turned by 45 degrees, the unit square shows its diagonal in
    // both directions.
    projected_box_extent(kPi / 4, kPi / 2, 0, 0, 0, 1, 1, 7, &w, &h);
    EXPECT_NEAR(w, std::sqrt(2.0), 1e-12);  // depth along z does not widen the x extent
    EXPECT_NEAR(h, std::sqrt(2.0), 1e-12);
}

TEST(DepthRaster, PlotTargetTurnsRowsUpsideDownAndKeepsWritesInsideThePlanes) {
    ImageRows8 red(4, 3), green(4, 3), blue(4, 3);
    FramePlotTarget<uint8_t>& target = frame_plot_target();
    // The callback receives only a pixel and a world point, so planes, origin and colour have to
    // be set here before plotting. Pixel (x, y) goes to column 1 + x and row 2 - y.
    target = {&red, &green, &blue, 1, 2, 10, 20, 30};
    frame_pixel_plot(0, 0, 0, 0, 0);
    EXPECT_EQ(red.at(1, 2), 10);
    EXPECT_EQ(green.at(1, 2), 20);
    EXPECT_EQ(blue.at(1, 2), 30);
    frame_pixel_plot(2, 2, 0, 0, 0);
    EXPECT_EQ(red.at(3, 0), 10);
    ImageRows8 before = red;
    // With that origin the four points land on column 4, column -1, row -1 and row 3, each one
    // step outside the 4 x 3 planes.
    for (auto [x, y] : {std::pair{3, 0}, {-2, 0}, {0, 3}, {0, -1}}) frame_pixel_plot(x, y, 0, 0, 0);
    EXPECT_EQ(red.samples(), before.samples());
    grey_pixel_plot(1, 1, 0, 0, 0);
    EXPECT_EQ(red.at(2, 1), 10);
    // The grey callback writes the first plane alone, so green keeps its initial 0.
    EXPECT_EQ(green.at(2, 1), 0);
    ImageRows red16(2, 2), green16(2, 2), blue16(2, 2);
    // The 16-bit callback has a target of its own, separate from the 8-bit one set above.
    frame_plot_target16() = {&red16, &green16, &blue16, 0, 1, 1000, 2000, 3000};
    frame_pixel_plot16(1, 0, 0, 0, 0);
    EXPECT_EQ(blue16.at(1, 1), 3000);
    frame_pixel_plot16(2, 0, 0, 0, 0);
    // Column 5 is outside the plane, and the lookup answers with a null pointer that a caller has
    // to test before writing.
    EXPECT_EQ(frame_plot_pixel(red, 5, 0), nullptr);
}

}  // namespace
