// Slice volumes: padding and cutting of slices, the object box, the 8-bit form and the
// all-zero volume.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "render/slice_volume.h"
#include "temp_dir_test.h"
#include "tiff/tiff_write.h"

namespace {

// Writes small TIFF slices into a temporary directory, loads them as a volume and compares voxels,
// storage and object box with values worked out by hand. The slice helper computes samples from a
// function of x and y and returns the path, so a test can build its path list in slice order. A
// state table indexed by voxel value then tells the loader which voxels widen the box. All-zero
// volumes need no files and are tested without the fixture.
class SliceVolumeTest : public TempDirTest {
protected:
    // Writes a width x height slice whose sample (x, y) is value(x, y).
    template <class Value>
    std::string slice(const std::string& name, int32_t width, int32_t height, int32_t bits,
                      Value value) {
        ImageRows rows(width, height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) rows.at(x, y) = static_cast<uint16_t>(value(x, y));
        std::string path = dir_ + "/" + name;
        write_tiff(path, width, height, bits, rows);
        return path;
    }
};

TEST_F(SliceVolumeTest, SmallerSlicesArePaddedAndTheBoxCoversListedVoxels) {
    std::vector<std::string> paths = {
        slice("a.tif", 4, 3, 16, [](int x, int y) { return 1000 + 10 * y + x; }),
        slice("b.tif", 2, 2, 16, [](int x, int y) { return x == 1 && y == 0 ? 7 : 0; }),
        slice("c.tif", 5, 4, 16, [](int, int) { return 7; }),  // cut to 4 x 3
    };
    std::vector<uint8_t> state(65536, 0);
    // Only value 7 is listed, so slice 0 with its values from 1000 to 1023 must not widen the box.
    state[7] = 1;
    ObjectBox box = ObjectBox::empty(4, 3, 3);
    SliceVolume v = load_slice_volume(paths, 4, 3, 3, state.data(), box);
    // Padded and cut slices are stored at full size: 4 * 3 * 3 = 36.
    ASSERT_EQ(v.stored_values(), 36u);
    EXPECT_EQ(v.at(3, 2, 0), 1023);
    // Indexed z, y, x, the reverse of at(): 1000 + 10 * 1 + 2 = 1012.
    EXPECT_EQ(v.voxels()[0][1][2], 1012);
    EXPECT_EQ(v.at(1, 0, 1), 7);
    EXPECT_EQ(v.at(3, 0, 1), 0);
    EXPECT_EQ(v.at(0, 2, 1), 0);
    EXPECT_EQ(v.at(3, 2, 2), 7);
    EXPECT_EQ(v.row(2, 1) - v.row(1, 1), 12);  // one block, slice after slice
    // Slice 1 has one listed voxel at (1, 0), and slice 2 is 7 throughout, so x and y span the
    // whole slice while z starts at 1.
    EXPECT_EQ(box.xmin, 0);
    EXPECT_EQ(box.xmax, 3);
    EXPECT_EQ(box.ymin, 0);
    EXPECT_EQ(box.ymax, 2);
    EXPECT_EQ(box.zmin, 1);
    EXPECT_EQ(box.zmax, 2);
}

TEST_F(SliceVolumeTest, ListedZeroTakesInThePaddingAndNothingListedKeepsTheBox) {
    std::vector<std::string> paths = {
        slice("a.tif", 2, 2, 8, [](int, int) { return 5; }),
        slice("b.tif", 3, 3, 8, [](int, int) { return 5; }),
    };
    std::vector<uint8_t> state(256, 0);
    // Any nonzero state lists a value. The 2 x 2 slice holds no zero itself, so only its padding
    // in column 2 and row 2 can widen the box.
    state[0] = 2;
    ObjectBox box = ObjectBox::empty(3, 3, 2);
    SliceVolume8 v = load_slice_volume8(paths, 3, 3, 2, state.data(), box);
    EXPECT_EQ(v.at(2, 2, 0), 0);
    EXPECT_EQ(v.at(1, 1, 0), 5);
    EXPECT_EQ(box.xmin, 0);
    EXPECT_EQ(box.xmax, 2);
    EXPECT_EQ(box.zmin, 0);
    EXPECT_EQ(box.zmax, 0);  // slice 1 has no zero voxel

    state[0] = 0;
    // Each minimum lies above its maximum, so the box counts as empty, and the odd numbers would
    // reveal a reset.
    ObjectBox untouched{9, 8, 7, -5, -6, -7};
    load_slice_volume8(paths, 3, 3, 2, state.data(), untouched);
    EXPECT_EQ(untouched.xmin, 9);
    EXPECT_EQ(untouched.zmax, -7);
    EXPECT_TRUE(untouched.is_empty());
}

TEST_F(SliceVolumeTest, EightBitFormRefusesDeeperSlices) {
    std::vector<std::string> paths = {slice("deep.tif", 2, 2, 12, [](int, int) { return 1; })};
    std::vector<uint8_t> state(256, 1);
    ObjectBox box = ObjectBox::empty(2, 2, 1);
    EXPECT_EXIT(load_slice_volume8(paths, 2, 2, 1, state.data(), box),
                testing::ExitedWithCode(1), "deep.tif : bad bits per sample\\.");
}

TEST_F(SliceVolumeTest, ImpossibleSizesGiveTheAllocationMessage) {
    std::vector<uint8_t> state(65536, 0);
    ObjectBox box = ObjectBox::empty(0, 0, 0);
    // The product of the three sizes is near 2^93, beyond 64 bits, so it must be caught rather
    // than wrap to a small allocation.
    EXPECT_EXIT(load_slice_volume({}, INT32_MAX, INT32_MAX, INT32_MAX, state.data(), box),
                testing::ExitedWithCode(1), "^slice image memory allocation error\\.\n$");
    EXPECT_EXIT(zero_slice_volume(-1, 4, 3), testing::ExitedWithCode(1),
                "^zero image memory allocation error\\.\n$");
}

TEST(ZeroSliceVolume, EveryVoxelReadsZeroFromOneRow) {
    SliceVolume v = zero_slice_volume(5, 4, 3);
    EXPECT_EQ(v.stored_values(), 5u);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y) {
            // Compares pointers, not contents: all 12 rows share the same 5 values, so a write to
            // one would appear in every row.
            EXPECT_EQ(v.row(z, y), v.row(0, 0));
            for (int x = 0; x < 5; ++x) EXPECT_EQ(v.at(x, y, z), 0);
        }
    SliceVolume8 v8 = zero_slice_volume8(5, 4, 3);
    EXPECT_EQ(v8.stored_values(), 5u);
    EXPECT_EQ(v8.voxels()[2][3][4], 0);
    // The row pointers must still lead to live storage after the move, which the last voxel
    // checks.
    SliceVolume moved = std::move(v);
    EXPECT_EQ(moved.at(4, 3, 2), 0);
}

}  // namespace
