// The threshold face sweeps on both frame widths and in both forms: the same pixels and depths
// for 8- and 16-bit planes, threaded or not; one voxel seen obliquely shows three faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <set>

#include "render/view_frame.h"
#include "views/common/face_sweep.h"

namespace {

SliceVolume one_voxel_volume() {
    SliceVolume v = SliceVolume::make(5, 4, 3, false, "memory");
    for (int32_t z = 0; z < 3; ++z)
        for (int32_t y = 0; y < 4; ++y) std::fill(v.writable_row(z, y), v.writable_row(z, y) + 5, 0);
    v.writable_row(1, 2)[3] = 9;
    return v;
}

}  // namespace

TEST(FaceSweep, BothFrameWidthsAndFormsDrawTheSameFaces) {
    const SliceVolume volume = one_voxel_volume();
    ValueColorTable table;
    table.state[9] = 2;
    const ThresholdVoxels<uint16_t> voxels{&volume, &table};
    FaceSweepScene scene;
    scene.box = {3, 2, 1, 3, 2, 1};
    scene.solid = {200, 200, 200};
    auto narrow = view_frame_new(64, 0, 0, 0, 5, 4, 3);
    auto wide = view_frame16_new(64, 0, 0, 0, 5, 4, 3);
    auto threaded = view_frame_new(64, 0, 0, 0, 5, 4, 3);
    FaceSweeps solo(5, 4, 3, false, false), parallel(5, 4, 3, false, true);
    view_frame_begin(*narrow, 33, 21, 0, 0, 0);
    view_frame_begin(*wide, 33, 21, 0, 0, 0);
    view_frame_begin(*threaded, 33, 21, 0, 0, 0);
    solo.draw(voxels, scene, *narrow);
    solo.draw(voxels, scene, *wide);
    parallel.draw(voxels, scene, *threaded);
    EXPECT_EQ(narrow->depth.samples(), wide->depth.samples());
    EXPECT_EQ(narrow->depth.samples(), threaded->depth.samples());
    int drawn = 0;
    for (size_t k = 0; k < narrow->red.size(); ++k) {
        EXPECT_EQ(narrow->red.data()[k], wide->red.data()[k]);
        drawn += narrow->depth.data()[k] != -FLT_MAX;
    }
    EXPECT_GT(drawn, 50);
    // Seen obliquely the voxel shows three faces of three slopes, so at least three shades.
    view_frame_shade(*narrow, 33, 21, 1, 1);
    std::set<uint8_t> shades;
    for (size_t k = 0; k < narrow->red.size(); ++k)
        if (narrow->depth.data()[k] != -FLT_MAX) shades.insert(narrow->red.data()[k]);
    EXPECT_GE(shades.size(), 3u);
}
