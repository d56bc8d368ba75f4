// The turned-view synthesis on its own: a window gives exactly the pixels of the full view
// inside it, for frames with depth steps, both turning directions and line data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rotated_view.h"

namespace {

// A frame of blocks at different depths (depth steps in both directions) and varied colours.
struct BlockScene {
    ImageRows zbuffer{61, 23};
    RgbPlanes frame{61, 23};
    std::optional<std::string> lines{
        "2\t9\t8\t7\n3.5\t2.5\t40000\n57.5\t20.5\t40000\n"
        "3\t1\t2\t3\n-5\t11\t70000\n30\t-4\t65000\n70\t30\t100\n"};

    BlockScene() {
        uint32_t seed = 12345;
        for (int32_t y = 0; y < 23; ++y) {
            for (int32_t x = 0; x < 61; ++x) {
                seed = seed * 1103515245u + 12345u;
                int32_t block = (x / 7 + y / 5) % 4;
                zbuffer.at(x, y) = static_cast<uint16_t>(block * 20000 + (seed >> 20) % 500);
                frame.red.at(x, y) = static_cast<uint16_t>(x * 4);
                frame.green.at(x, y) = static_cast<uint16_t>(y * 10);
                frame.blue.at(x, y) = static_cast<uint16_t>(seed >> 24);
            }
        }
    }
};

TEST(RotatedView, AWindowGivesThePixelsOfTheFullView) {
    BlockScene scene;
    ViewSource source{&scene.zbuffer, &scene.frame, &scene.lines, -3.0, 0.0004};
    for (double angle : {0.0, 7.5, -7.5, 35.0, -60.0}) {
        ImageRows full_depth(61, 23), depth(61, 23);
        RgbPlanes full(61, 23), part(61, 23);
        render_rotated_view(source, angle, {200, 201, 202}, full_depth, full);
        for (ViewBox window : {ViewBox{0, 0, 60, 22}, ViewBox{10, 3, 40, 17}, ViewBox{0, 5, 0, 5},
                               ViewBox{59, 0, 60, 22}, ViewBox{25, 0, 33, 22}}) {
            render_rotated_view(source, angle, {200, 201, 202}, depth, part, &window);
            for (int32_t y = window.y1; y <= window.y2; ++y) {
                for (int32_t x = window.x1; x <= window.x2; ++x) {
                    ASSERT_EQ(depth.at(x, y), full_depth.at(x, y)) << angle << " " << x << "," << y;
                    ASSERT_EQ(part.red.at(x, y), full.red.at(x, y)) << angle << " " << x << "," << y;
                    ASSERT_EQ(part.green.at(x, y), full.green.at(x, y));
                    ASSERT_EQ(part.blue.at(x, y), full.blue.at(x, y));
                }
            }
        }
    }
}

}  // namespace
