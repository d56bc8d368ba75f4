// The AVI writer on its own: a file without frames, and the sizes the header cannot hold.
#include <fstream>
#include <iterator>
#include <vector>

#include "avi_stereo_writer.h"
#include "temp_dir_test.h"

namespace {

class AviWriter : public TempDirTest {};

uint32_t le32(const std::vector<char>& d, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(d[at + i]);
    return v;
}

TEST_F(AviWriter, WithoutFramesHoldsTheHeaderAndAnEmptyIndex) {
    std::string path = dir_ + "/empty.avi";
    AviStereoWriter avi(path, 20, 10, 75, 25);
    avi.close();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(data.size(), 356u);
    EXPECT_EQ(std::string(data.begin() + 348, data.begin() + 352), "idx1");
    EXPECT_EQ(le32(data, 352), 0u);
    EXPECT_EQ(le32(data, 4), 348u);     // RIFF size
    EXPECT_EQ(le32(data, 340), 4u);     // movi size
    EXPECT_EQ(le32(data, 48), 0u);      // total frames
    EXPECT_EQ(le32(data, 140), 0u);     // stream lengths
    EXPECT_EQ(le32(data, 264), 0u);
    EXPECT_EQ(le32(data, 36), 15000u);  // 3 w h fps
}

TEST_F(AviWriter, RefusesImagesTheHeaderCannotHold) {
    EXPECT_EXIT(AviStereoWriter(dir_ + "/wide.avi", 70000, 2, 75, 1),
                testing::ExitedWithCode(1), "AVI image size too large.");
}

}  // namespace
