// The view frame: construction limits, winding, the view axes, shading figures, lines against
// faces, extent and grey test, the locked raster under threads, and the Z-buffer writer.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "render/view_frame.h"
#include "render/zbuffer_tiff.h"
#include "temp_dir_test.h"
#include "tiff/tiff_read.h"

namespace {

// A unit-cube world box seen from azimuth 0, elevation 0: columns follow world y, rows go
// down world z, depth follows world x.
std::unique_ptr<ViewFrame> cube_frame(int32_t size) {
    auto f = view_frame_new(size, 0, 0, 0, 1, 1, 1);
    view_frame_begin(*f, 0, 0, 255, 255, 255);
    return f;
}

// The square x = depth_x facing the viewer at azimuth 0 as two triangles wound for the raster.
template <class Frame, class Draw>
void draw_square(Frame& f, double x, double lo, double hi, int grey, Draw draw) {
    draw(f, WorldPoint{x, lo, lo}, WorldPoint{x, hi, lo}, WorldPoint{x, hi, hi}, grey, grey, grey);
    draw(f, WorldPoint{x, lo, lo}, WorldPoint{x, hi, hi}, WorldPoint{x, lo, hi}, grey, grey, grey);
}

auto unlocked = [](ViewFrame& f, const WorldPoint& a, const WorldPoint& b, const WorldPoint& c,
                   int R, int G, int B) { view_frame_triangle_unlocked(f, a, b, c, R, G, B); };
auto unlocked16 = [](ViewFrame16& f, const WorldPoint& a, const WorldPoint& b,
                     const WorldPoint& c, int R, int G, int B) {
    view_frame_triangle_unlocked(f, a, b, c, R, G, B);
};
auto locked = [](ViewFrame& f, const WorldPoint& a, const WorldPoint& b, const WorldPoint& c,
                 int R, int G, int B) { view_frame_triangle(f, a, b, c, R, G, B); };

int drawn(const ViewFrame& f) {
    int count = 0;
    for (float z : f.depth.samples()) count += z != -FLT_MAX;
    return count;
}

}  // namespace

TEST(ViewFrame, RefusesTooSmallOrEmptyBoxes) {
    EXPECT_EQ(view_frame_new(1, 0, 0, 0, 1, 1, 1), nullptr);
    EXPECT_EQ(view_frame_new(8, 0, 0, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(view_frame16_new(8, 0, 0, 0, 1, 1, NAN), nullptr);
    auto f = view_frame_new(2, -1, -1, -1, 1, 1, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_DOUBLE_EQ(f->scale, (2 - 0x1p-23) / std::sqrt(12.0));
}

TEST(ViewFrame, OnlyTrianglesFacingTheViewerAreDrawn) {
    auto f = cube_frame(16);
    const WorldPoint a{0.5, 0.2, 0.2}, b{0.5, 0.8, 0.2}, c{0.5, 0.8, 0.8};
    view_frame_triangle_unlocked(*f, a, c, b, 0, 0, 0);  // normal away from the viewer
    view_frame_triangle(*f, a, c, b, 0, 0, 0);
    view_frame_triangle_unlocked(*f, a, a, b, 0, 0, 0);  // degenerate
    view_frame_triangle_unlocked(*f, a, WorldPoint{NAN, 0, 0}, b, 0, 0, 0);
    EXPECT_EQ(drawn(*f), 0);
    view_frame_triangle_unlocked(*f, a, b, c, 0, 0, 0);
    EXPECT_GT(drawn(*f), 0);
}

TEST(ViewFrame, AxesOfTheView) {
    auto f = cube_frame(64);
    // World y to the right, world z up the image, at azimuth 0 and elevation 0.
    const WorldPoint left = view_frame_project(*f, {0.5, 0, 0.5});
    const WorldPoint right = view_frame_project(*f, {0.5, 1, 0.5});
    const WorldPoint top = view_frame_project(*f, {0.5, 0.5, 1});
    const WorldPoint near = view_frame_project(*f, {1, 0.5, 0.5});
    EXPECT_LT(left.x, right.x);
    EXPECT_LT(top.y, view_frame_project(*f, {0.5, 0.5, 0}).y);
    EXPECT_GT(near.z, 0);
    const WorldPoint centre = view_frame_project(*f, {0.5, 0.5, 0.5});
    EXPECT_DOUBLE_EQ(centre.x, (64 - 0x1p-23) / 2);
    EXPECT_DOUBLE_EQ(centre.y, (64 - 0x1p-23) / 2);
    EXPECT_NEAR(centre.z, 0, 1e-12);
    // Straight down: ey = (cos a, sin a, 0), so world x runs down the image at azimuth 0.
    view_frame_begin(*f, 0, 90, 0, 0, 0);
    EXPECT_LT(view_frame_project(*f, {0, 0.5, 0.5}).y, view_frame_project(*f, {1, 0.5, 0.5}).y);
    EXPECT_LT(view_frame_project(*f, {0.5, 0, 0.5}).x, view_frame_project(*f, {0.5, 1, 0.5}).x);
}

TEST(ViewFrame, EqualDepthsLockedKeepsTheFirstUnlockedLetsAnUnroundedDepthWin) {
    // Two coplanar squares: the same single-precision depth at every shared pixel.
    for (bool use_lock : {true, false}) {
        auto f = cube_frame(16);
        if (use_lock) {
            draw_square(*f, 0.5, 0.1, 0.9, 10, locked);
            draw_square(*f, 0.5, 0.1, 0.9, 20, locked);
            for (uint8_t v : f->red.samples()) EXPECT_TRUE(v == 10 || v == 255);
        } else {
            draw_square(*f, 0.5, 0.1, 0.9, 10, unlocked);
            draw_square(*f, 0.5, 0.1, 0.9, 20, unlocked);
            // Depths rounded to single precision: where the double depth lies above the stored
            // one the later square wins; it never loses a pixel to a nearer one.
            for (size_t k = 0; k < f->red.size(); ++k)
                EXPECT_TRUE(f->red.data()[k] != 255 || f->depth.data()[k] == -FLT_MAX);
        }
    }
}

TEST(ViewFrame, LockedRasterUnderThreadsKeepsTheNearestFace) {
    // Eight threads draw nested squares at distinct depths, in every order: the result must be
    // the one the single-threaded raster gives.
    auto serial = cube_frame(96);
    auto parallel = cube_frame(96);
    for (int k = 0; k < 8; ++k) draw_square(*serial, 0.1 + 0.1 * k, 0.05 * k, 1 - 0.05 * k, 20 * k, unlocked);
    for (int repeat = 0; repeat < 20; ++repeat) {
        std::vector<std::thread> threads;
        for (int k = 0; k < 8; ++k)
            threads.emplace_back([&, k] {
                draw_square(*parallel, 0.1 + 0.1 * k, 0.05 * k, 1 - 0.05 * k, 20 * k, locked);
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(parallel->red.samples(), serial->red.samples());
    EXPECT_EQ(parallel->depth.samples(), serial->depth.samples());
}

TEST(ViewFrame, LineOnAFaceIsVisibleJustBehindItIsNot) {
    auto f = cube_frame(64);
    draw_square(*f, 0.5, 0, 1, 100, unlocked);
    view_frame_line(*f, {0.5, 0.2, 0.5}, {0.5, 0.8, 0.5}, 1, 2, 3);
    int on = 0;
    for (size_t k = 0; k < f->red.size(); ++k) on += f->red.data()[k] == 1;
    EXPECT_GE(on, 20);  // 0.6 of the 36.9 pixels per unit
    auto g = cube_frame(64);
    draw_square(*g, 0.5, 0, 1, 100, unlocked);
    view_frame_line(*g, {0.49, 0.2, 0.5}, {0.49, 0.8, 0.5}, 1, 2, 3);
    for (uint8_t v : g->red.samples()) EXPECT_NE(v, 1);
    // Ends far outside the frame are clipped, not lost; non-finite ends draw nothing.
    auto h = cube_frame(64);
    view_frame_line(*h, {0.5, -50, 0.5}, {0.5, 50, 0.5}, 1, 1, 1);
    EXPECT_EQ(drawn(*h), 64);
    view_frame_line(*h, {0.5, NAN, 0.5}, {0.5, 50, 0.4}, 1, 1, 1);
    EXPECT_EQ(drawn(*h), 64);
}

TEST(ViewFrame, ExtentAndGreyTest) {
    auto f = cube_frame(32);
    FrameExtent e = view_frame_extent(*f);
    EXPECT_TRUE(e.grey);
    EXPECT_EQ(e.xmin, 31);
    EXPECT_EQ(e.ymin, 31);
    EXPECT_EQ(e.xmax, 0);
    EXPECT_EQ(e.ymax, 0);
    EXPECT_GT(e.zmin, e.zmax);
    draw_square(*f, 0.5, 0.25, 0.75, 128, unlocked);
    e = view_frame_extent(*f);
    EXPECT_TRUE(e.grey);
    EXPECT_LT(e.xmin, e.xmax);
    EXPECT_LT(e.ymin, e.ymax);
    EXPECT_DOUBLE_EQ(e.zmin, e.zmax);
    f->red.at(0, 31) = 254;  // one red-tinged background pixel anywhere
    EXPECT_FALSE(view_frame_extent(*f).grey);
}

TEST(ViewFrameShade, Figures) {
    struct Case {
        double light_azimuth, gf, rs;
        int expected;  // 255 shaded, flat face seen straight on
    };
    // Light from the viewer: c2 = 1, p = 0.98550... -> 251. Light at 60 degrees: c2 = 0.25,
    // p = 0.49275... (GF 1) and 0.72825... (GF 2). RS = 0 keeps the colour.
    const Case cases[] = {{0, 1, 1, 251}, {60, 1, 1, 126}, {60, 2, 1, 186}, {60, 1, 0, 255},
                          {0, 1, 0.5, 253}, {180, 1, 1, 0}, {180, 1, 0.25, 191}};
    for (const Case& c : cases) {
        auto f = view_frame16_new(16, 0, 0, 0, 1, 1, 1);
        view_frame_begin(*f, 0, 0, 7, 7, 7);
        draw_square(*f, 0.5, -1, 2, 255, unlocked16);
        view_frame_shade(*f, c.light_azimuth, 0, c.gf, c.rs);
        EXPECT_EQ(f->red.at(8, 8), c.expected) << c.light_azimuth << " " << c.gf << " " << c.rs;
        EXPECT_EQ(f->red.at(0, 0), f->red.at(8, 8));  // one-sided differences at the border
    }
}

TEST(ViewFrameShade, OutlinesAndBackground) {
    auto f = cube_frame(32);
    draw_square(*f, 0.5, 0.25, 0.75, 200, unlocked);
    view_frame_shade(*f, 0, 0, 1, 0.75);
    const FrameExtent e = view_frame_extent(*f);
    EXPECT_EQ(f->red.at(e.xmin, 16), 50);  // trunc(200 * 0.25 + 0.5): nearly unlit
    EXPECT_EQ(f->red.at(16, 16), 198);
    EXPECT_EQ(f->red.at(0, 0), 255);       // background untouched
    // A tiny GF must not overflow the exponent arithmetic.
    auto g = cube_frame(16);
    draw_square(*g, 0.5, 0, 1, 200, unlocked);
    view_frame_shade(*g, 60, 0, 1e-300, 1);
    EXPECT_EQ(g->red.at(8, 8), 0);
}

class ZbufferTest : public TempDirTest {};

TEST_F(ZbufferTest, EmptyAndEqualDepthViewsAreAllZero) {
    auto f = view_frame16_new(16, 0, 0, 0, 1, 1, 1);
    view_frame_begin(*f, 30, 20, 255, 255, 255);
    ZbufRange r = zbuffer_range(view_frame_extent(*f));
    const std::string path = dir_ + "/z.tif";
    write_zbuffer_tiff(path, *f, 0, nullptr, r);
    std::optional<std::string> description;
    ImageRows rows;
    read_tiff(path, nullptr, nullptr, nullptr, &rows, &description);
    EXPECT_FALSE(description.has_value());
    for (uint16_t v : rows.samples()) EXPECT_EQ(v, 0);
    EXPECT_GT(r.zmin, r.zmax);

    view_frame_begin(*f, 0, 0, 255, 255, 255);
    draw_square(*f, 0.5, 0.2, 0.8, 9, unlocked16);
    r = zbuffer_range(view_frame_extent(*f));
    write_zbuffer_tiff8(path, *f, 0, nullptr, r);
    ImageRows bytes;
    read_tiff(path, nullptr, nullptr, nullptr, &bytes, nullptr);
    for (uint16_t v : bytes.samples()) EXPECT_EQ(v, 0);
}

TEST_F(ZbufferTest, BoxAndPolylineLineData) {
    auto f = view_frame16_new(64, 0, 0, 0, 2, 1, 1);
    view_frame_begin(*f, 30, 20, 255, 255, 255);
    // A small face near the centre, far end and near end inside the box's depth range.
    view_frame_triangle_unlocked(*f, {1, 0.4, 0.4}, {1, 0.6, 0.4}, {1, 0.6, 0.6}, 0, 0, 0);
    ZbufRange r = zbuffer_range(view_frame_extent(*f));
    ZbufPolylineList list(1);
    list[0].R = 1, list[0].G = 2, list[0].B = 3;
    list[0].points = {{0, 0, 0.5f}, {2, 0, 0.5f}, {2, 1, 0.5f}, {0, 1, 0.5f}, {0, 0, 0.5f}};
    const std::string path = dir_ + "/z.tif";
    write_zbuffer_tiff(path, *f, zbuffer_box_word(true, 4, 5, 6), &list, r);
    std::optional<std::string> description;
    ImageRows rows;
    read_tiff(path, nullptr, nullptr, nullptr, &rows, &description);
    ASSERT_TRUE(description.has_value());
    const std::string& text = *description;
    // 7 header lines (one list polyline, six box polylines) and 5 + 5 + 5 + 4 * 2 points.
    int lines = 0, headers = 0;
    double dmin = 1e9, dmax = -1e9;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lines;
        unsigned long n;
        int R, G, B;
        double x, y, d;
        if (std::sscanf(line.c_str(), "%lf\t%lf\t%lf", &x, &y, &d) == 3 &&
            line.find('.') != std::string::npos) {
            dmin = std::min(dmin, d), dmax = std::max(dmax, d);
        } else {
            ASSERT_EQ(std::sscanf(line.c_str(), "%lu\t%d\t%d\t%d", &n, &R, &G, &B), 4) << line;
            ++headers;
        }
    }
    EXPECT_EQ(headers, 7);
    EXPECT_EQ(lines - headers, 23);
    EXPECT_EQ(text.substr(0, 8), "5\t1\t2\t3\n");
    EXPECT_NE(text.find("5\t4\t5\t6\n"), std::string::npos);
    EXPECT_NEAR(dmin, 0, 1e-6);
    EXPECT_NEAR(dmax, 65535, 1e-6);
    // The face lies inside the range, the background reads 0.
    const double o = 65535 / (r.zmax - r.zmin);
    size_t k = 0;
    while (f->depth.data()[k] == -FLT_MAX) ++k;
    const int face = int(std::trunc(f->depth.data()[k] * o + (-r.zmin * o + 0.5)));
    EXPECT_GT(face, 0);
    EXPECT_EQ(rows.data()[k], face);
    EXPECT_EQ(rows.at(0, 0), 0);
}

TEST_F(ZbufferTest, PointsOutsideTheFrameClampTheDrawnBox) {
    auto f = view_frame16_new(64, 0, 0, 0, 2, 1, 1);
    view_frame_begin(*f, 30, 20, 255, 255, 255);
    view_frame_triangle_unlocked(*f, {1, 0.4, 0.4}, {1, 0.6, 0.4}, {1, 0.6, 0.6}, 0, 0, 0);
    ZbufRange r = zbuffer_range(view_frame_extent(*f));
    // Along -ex and +ex from the box centre: far left and far right of the frame.
    ZbufPolylineList list(1);
    list[0].points = {{1 + 50.0f, 0.5f - 86.6f, 0.5f}, {1 - 50.0f, 0.5f + 86.6f, 0.5f}};
    write_zbuffer_tiff(dir_ + "/z.tif", *f, 0, &list, r);
    EXPECT_EQ(r.xmin, 0);
    EXPECT_EQ(r.xmax, 63);
}

TEST(ViewFrame, DepthIsThePlaneDepthAtThePixelCentre) {
    // Oblique view of the plane x + 2y + 3z = 3: at every drawn pixel the stored depth is the
    // depth of the point of the plane that projects onto the pixel centre.
    auto f = view_frame_new(40, 0, 0, 0, 1, 1, 1);
    view_frame_begin(*f, 35, 25, 0, 0, 0);
    const WorldPoint a{3, 0, 0}, b{0, 1.5, 0}, c{0, 0, 1};
    view_frame_triangle_unlocked(*f, a, b, c, 9, 9, 9);
    view_frame_triangle_unlocked(*f, a, c, b, 9, 9, 9);  // whichever winding faces the viewer
    const double n[3] = {1, 2, 3};
    int checked = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            const float stored = f->depth.at(j, i);
            if (stored == -FLT_MAX) continue;
            // Point on the view plane through the pixel centre, then along ez onto the plane.
            const double u = (j + 0.5 - f->ox) / f->scale, v = (i + 0.5 - f->oy) / f->scale;
            double p[3], nd = 0, np = 0;
            for (int k = 0; k < 3; ++k) p[k] = u * f->ex[k] + v * f->ey[k];
            for (int k = 0; k < 3; ++k) nd += n[k] * f->ez[k], np += n[k] * p[k];
            const double t = (3 - np) / nd;
            EXPECT_NEAR(stored, f->scale * t + f->oz, 1e-4) << j << " " << i;
            ++checked;
        }
    EXPECT_GT(checked, 100);
}
