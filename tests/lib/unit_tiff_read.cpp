#include <gtest/gtest.h>

#include <random>

#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"
#include "tiff_test_util.h"

TEST(ReadTiff, ReadsBackEveryDepthTheWriterStores) {
    std::mt19937 random(11);
    for (int32_t bits = 1; bits <= 16; ++bits) {
        for (int32_t w : {1, 7, 33, 1001}) {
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
    std::optional<std::string> description = std::string("stale");
    read_tiff(path, nullptr, nullptr, nullptr, nullptr, &description);
    EXPECT_FALSE(description.has_value());
}

TEST(ReadTiff, FailsWithTheFileName) {
    EXPECT_EXIT(read_tiff_image(temp_path("absent.tif")), testing::ExitedWithCode(1),
                "absent.tif : file not found.\n$");
}
