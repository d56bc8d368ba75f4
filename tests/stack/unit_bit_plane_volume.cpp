/*
 * Checks a volume that stores one bit per voxel, with 16 consecutive planes packed into each
 * 16-bit word, and the functions that fill it from TIFF slices. The first tests fix the word
 * layout, the pointer tables and the error exits, then the bounding box. The loading tests write
 * slices to a temporary directory, read them through a slice list and a value selection, and
 * compare bits and box with a voxel-by-voxel computation. Planes on both sides of a 16-plane
 * boundary are used throughout the layout and loading checks, since the word changes there.
 */
#include <gtest/gtest.h>

#include "temp_dir_test.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bit_plane_volume.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "tiff/tiff_write.h"

namespace fs = std::filesystem;

namespace {

TEST(BitPlaneVolume, LayoutAndBitAccess) {
    BitPlaneVolume v(5, 3, 33);
    EXPECT_EQ(v.columns(), 5);
    EXPECT_EQ(v.rows(), 3);
    EXPECT_EQ(v.planes(), 33);
    // 33 planes fill two groups of 16 and start a third, which holds a single plane.
    EXPECT_EQ(v.groups(), 3);
    EXPECT_EQ(v.word_count(), size_t(3 * 3 * 5));
    for (size_t i = 0; i < v.word_count(); ++i) EXPECT_EQ(v.data()[i], 0);
    // Group pointers, row pointers and the word block agree.
    for (int32_t g = 0; g < v.groups(); ++g)
        for (int32_t y = 0; y < v.rows(); ++y) {
            EXPECT_EQ(v.group(g)[y], v.row(g, y));
            // Words run along x, then y, then group, so a row starts at (g * rows + y) * columns.
            EXPECT_EQ(v.row(g, y), v.data() + (g * 3 + y) * 5);
        }
    v.set(4, 2, 15);
    v.set(4, 2, 16);
    v.set(0, 1, 32);
    // Plane z sits in group z / 16 at bit z % 16: plane 15 is the top bit of group 0, while planes
    // 16 and 32 are bit 0 of groups 1 and 2.
    EXPECT_EQ(v.row(0, 2)[4], 0x8000);
    EXPECT_EQ(v.row(1, 2)[4], 0x0001);
    EXPECT_EQ(v.row(2, 1)[0], 0x0001);
    EXPECT_TRUE(v.test(4, 2, 15));
    EXPECT_TRUE(v.test(4, 2, 16));
    EXPECT_FALSE(v.test(4, 2, 17));
    v.clear(4, 2, 15);
    EXPECT_FALSE(v.test(4, 2, 15));
    EXPECT_TRUE(v.test(4, 2, 16));
    v.assign(1, 1, 7, true);
    EXPECT_EQ(v.word(1, 1, 7), 0x0080);
    v.assign(1, 1, 7, false);
    EXPECT_EQ(v.word(1, 1, 7), 0);
    v.zero();
    for (size_t i = 0; i < v.word_count(); ++i) EXPECT_EQ(v.data()[i], 0);
}

TEST(BitPlaneVolume, MovedVolumeKeepsItsTables) {
    BitPlaneVolume a(2, 2, 17);
    a.set(1, 1, 16);
    BitPlaneVolume b(std::move(a));
    EXPECT_TRUE(b.test(1, 1, 16));
    // The row pointers must still lead to the word block after the move. Plane 16 is used so that
    // the second group's table is checked.
    EXPECT_EQ(b.group(1)[1], b.row(1, 1));
}

TEST(BitPlaneVolumeDeath, SizesThatCannotBeHeld) {
    EXPECT_EXIT(BitPlaneVolume(-1, 1, 1), testing::ExitedWithCode(1),
                "^no allocatable memory for image.\n$");
    // The size is passed in 64 bits because 2^31 does not fit in int32_t; the optional last
    // argument replaces the default message.
    EXPECT_EXIT(BitPlaneVolume(int64_t(1) << 31, 1, 1, "memory allocation error."),
                testing::ExitedWithCode(1), "^memory allocation error.\n$");
    // 2^31 - 1 in every axis: more words than any address space holds.
    EXPECT_EXIT(BitPlaneVolume(INT32_MAX, INT32_MAX, INT32_MAX), testing::ExitedWithCode(1),
                "^no allocatable memory for image.\n$");
}

TEST(VoxelBox, WideningAndLines) {
    VoxelBox box;
    EXPECT_TRUE(box.empty());
    box.widen(3, 4, 5);
    EXPECT_FALSE(box.empty());
    box.widen(1, 7, 5);
    // The line gives the smallest x, y, z and then the largest. Widening (3, 4, 5) by (1, 7, 5)
    // lowers only the smallest x and raises only the largest y.
    EXPECT_EQ(box_line(box), "1\t4\t5\t3\t7\t5\n");
    // The second argument is a margin taken off every coordinate, so a result may be negative: 1 -
    // 2 = -1.
    EXPECT_EQ(box_line(box, 2), "-1\t2\t3\t1\t5\t3\n");
    VoxelBox other;
    box.widen(other);  // an empty box widens nothing
    EXPECT_EQ(box_line(box), "1\t4\t5\t3\t7\t5\n");
}

class LoadStack : public TempDirTest {};

// Slices of different sizes (the smaller ones read as 0 beyond their size), loaded with and
// without a margin, as the selected or the unselected voxels, across a group boundary.
TEST_F(LoadStack, SetsTheChosenVoxelsAndReturnsTheirBox) {
    const int32_t kSlices = 18, kW = 6, kH = 4;
    std::mt19937 random(7);
    std::vector<ImageRows> slices;
    std::string names = "-";
    for (int32_t z = 0; z < kSlices; ++z) {
        // Slice 3 is narrower and slice 5 lower than the rest, so both have missing voxels to be
        // read as 0.
        const int32_t w = z == 3 ? 4 : kW, h = z == 5 ? 2 : kH;
        ImageRows image(w, h);
        for (size_t i = 0; i < image.size(); ++i) image.data()[i] = random() % 4 == 0 ? 300 : 7;
        const std::string name = "s" + std::to_string(100 + z) + ".tif";
        write_tiff(dir_ + "/" + name, w, h, 16, image);
        names += (z ? " " : "") + name;
        slices.push_back(std::move(image));
    }
    const SliceList list = read_slice_list(dir_, names);
    ASSERT_EQ(list.max_width, kW);
    ASSERT_EQ(list.max_height, kH);
    // Selects 0 and 300 but not 7. Missing voxels read as 0 therefore count as selected, and the
    // test value != 7 below stands for the whole selection.
    const RangeFlags flags = parse_range_list("0,250-400", 65535);
    for (int32_t margin : {0, 3})
        for (LoadBits which : {LoadBits::selected, LoadBits::unselected}) {
            SliceImage image = make_slice_image(kW + 1, kH + 2);  // larger than the stack
            BitPlaneVolume v(kW + 2 * margin, kH + 2 * margin, kSlices + 2 * margin);
            const VoxelBox box = load_stack_bits(v, list, flags, image, margin, which);
            VoxelBox expected;
            for (int32_t z = 0; z < v.planes(); ++z)
                for (int32_t y = 0; y < v.rows(); ++y)
                    for (int32_t x = 0; x < v.columns(); ++x) {
                        const int32_t sx = x - margin, sy = y - margin, sz = z - margin;
                        bool on = false;
                        // Margin voxels stay clear in both modes; loading the unselected voxels
                        // must not set them.
                        if (sx >= 0 && sx < kW && sy >= 0 && sy < kH && sz >= 0 && sz < kSlices) {
                            const ImageRows& s = slices[sz];
                            const int value = sx < s.width() && sy < s.height() ? s.at(sx, sy) : 0;
                            // For the selected voxels this is value != 7, for the unselected ones
                            // value == 7.
                            on = (value != 7) == (which == LoadBits::selected);
                        }
                        ASSERT_EQ(v.test(x, y, z), on) << x << " " << y << " " << z;
                        if (on) expected.widen(x, y, z);
                    }
            // The box is in volume coordinates, with the margin still included.
            EXPECT_EQ(box, expected);
            // Bits of the last group above the last plane stay clear.
            for (int32_t y = 0; y < v.rows(); ++y)
                for (int32_t x = 0; x < v.columns(); ++x)
                    EXPECT_EQ(v.row(v.groups() - 1, y)[x] >> ((v.planes() - 1) % 16 + 1), 0);

            // The arguments after the volume are the plane, then the first x and the first y; the
            // image size sets how much is copied. Slice 16 lies in the second group with either
            // margin.
            SliceImage plane(3, 2);
            extract_plane(v, margin + 16, margin + 2, margin + 1, plane);
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 3; ++x)
                    EXPECT_EQ(plane.at(x, y), v.test(margin + 2 + x, margin + 1 + y, margin + 16));
        }
}

TEST_F(LoadStack, NothingSelectedGivesAnEmptyBox) {
    write_tiff(dir_ + "/a.tif", 3, 3, 8, ImageRows(3, 3, 5));
    const SliceList list = read_slice_list(dir_, "-a.tif");
    SliceImage image = make_slice_image(3, 3);
    BitPlaneVolume v(3, 3, 1);
    // The range starts at 6, just above the constant value 5, so no voxel qualifies.
    EXPECT_TRUE(load_stack_bits(v, list, parse_range_list("6-", 65535), image).empty());
    for (size_t i = 0; i < v.word_count(); ++i) EXPECT_EQ(v.data()[i], 0);
}

}  // namespace
