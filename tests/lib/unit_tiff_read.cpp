/*
 * Checks the TIFF reader against files made by the writer, and the grey ramps of make_colormap.
 * read_tiff fills only the outputs whose pointers are not null, so one function serves both as
 * header probe and as full reader.
 */
#include <gtest/gtest.h>

#include <random>

#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"
#include "tiff/tiff_write.h"
#include "tiff_test_util.h"

TEST(ReadTiff, ReadsBackEveryDepthTheWriterStores) {
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int32_t bits = 1; bits <= 16; ++bits) {
        for (int32_t w : {1, 7, 33, 1001}) {
            // Varies the height with the width: 1, 7, 33 and 1001 give 2, 8, 11 and 13 rows.
            int32_t h = 1 + w % 23;
            ImageRows rows(w, h);
            for (size_t i = 0; i < rows.size(); ++i)
                rows.data()[i] = static_cast<uint16_t>(random() & ((1u << bits) - 1));
            std::string path = temp_path("depth.tif");
            write_tiff(path, w, h, bits, rows, std::string("d"));
            int32_t rw = 0, rh = 0, rb = 0;
            std::optional<std::string> description;
            ImageRows back;
            read_tiff(path, &rw, &rh, &rb, &back, &description);
            EXPECT_EQ(rw, w);
            EXPECT_EQ(rh, h);
            EXPECT_EQ(rb, bits);
            EXPECT_EQ(description, std::string("d"));
            EXPECT_EQ(back.samples(), rows.samples()) << bits << " bits, width " << w;
        }
    }
}

TEST(ReadTiff, HeaderProbeReadsOnlyWhatIsAskedFor) {
    std::string path = temp_path("probe.tif");
    write_tiff(path, 9, 4, 12, ImageRows(9, 4));
    int32_t w = 0, h = 0, bits = 0;
    read_tiff(path, &w, &h, nullptr, nullptr, nullptr);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 4);
    read_tiff(path, nullptr, nullptr, &bits, nullptr, nullptr);
    EXPECT_EQ(bits, 12);
    // An old value must be cleared when the file has no description, or callers would take it for
    // the file's own.
    std::optional<std::string> description = std::string("stale");
    read_tiff(path, nullptr, nullptr, nullptr, nullptr, &description);
    EXPECT_FALSE(description.has_value());
}

TEST(ReadTiff, FailsWithTheFileName) {
    EXPECT_EXIT(read_tiff_image(temp_path("absent.tif")), testing::ExitedWithCode(1),
                "absent.tif : file not found.\n$");
}

TEST(ColorMapRamp, RisingAndFallingRamps) {
    std::vector<uint16_t> rising = make_colormap(256, 1);
    // ASSERT, because the loop below indexes all 256 entries.
    ASSERT_EQ(rising.size(), 256u);
    // The step is 65535 / 255 = 257 exactly, so no rounding is involved.
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(rising[i], 257 * i);
    EXPECT_EQ(make_colormap(2, 1), (std::vector<uint16_t>{0, 65535}));
    EXPECT_EQ(make_colormap(2, 0), (std::vector<uint16_t>{65535, 0}));
    // floor(i * s + 0.5) and floor(65535.5 - i * s) with s = 65535 / 15.
    EXPECT_EQ(make_colormap(16, 1)[1], 4369);
    // 65535.5 - 4369 = 61166.5, which floor takes to 61166.
    EXPECT_EQ(make_colormap(16, 0)[1], 61166);
    std::vector<uint16_t> deep = make_colormap(4096, 1);
    EXPECT_EQ(deep[1], 16);  // 16.0037 rounds down
    EXPECT_EQ(deep[4095], 65535);
}
