// The renderers' readers: STL facet lists, polyline lists, and the scaled facet and
// line-file reader with its orientation under mirrors and its line-file rules.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "facet_lists.h"
#include "scaled_mesh_reader.h"
#include "temp_dir_test.h"

namespace {

using Stream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A read stream over a copy of the bytes.
struct MemoryStream {
    // Declared ahead of file because members are destroyed in reverse order: the stream has to
    // close before the buffer it reads from goes away.
    std::string bytes;
    Stream file{nullptr, std::fclose};
    explicit MemoryStream(std::string b) : bytes(std::move(b)) {
        // Some fmemopen implementations refuse a size of zero, so an empty text is opened as one
        // byte, the string's terminating zero. The next line reads that byte away, which leaves
        // the stream at its end.
        file.reset(fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "rb"));
        if (bytes.empty()) std::fgetc(file.get());  // at the end at once
    }
    std::FILE* get() { return file.get(); }
};

// The header count and the number of facet records are separate arguments, so a file can promise
// more than it holds. Each record takes 50 bytes: the normal (0, 0, flip), the corners (0,0,0),
// (1,0,0), (0,1,0) and the attribute.
std::string binary_stl(uint32_t count, int facets, uint16_t attribute, float flip = 1) {
    std::string b(80, '\0');
    b.append(reinterpret_cast<const char*>(&count), 4);
    const float f[12] = {0, 0, flip, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (int i = 0; i < facets; ++i) {
        b.append(reinterpret_cast<const char*>(f), 48);
        b.append(reinterpret_cast<const char*>(&attribute), 2);
    }
    return b;
}

TEST(FacetLists, ReadsWhatThereIs) {
    MemoryStream short_header("solid");
    EXPECT_TRUE(stl_read_facet_list(short_header.get()).empty());
    MemoryStream empty(binary_stl(0, 0, 0));
    EXPECT_TRUE(stl_read_facet_list(empty.get()).empty());

    // The header promises five facets and two follow; the reader is expected to keep those two.
    // The flip of -1 contradicts the corners, whose edges give a normal along +z.
    MemoryStream cut(binary_stl(5, 2, 0x8421, -1));
    const FacetList list = stl_read_facet_list_attr(cut.get());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].attribute, 0x8421);
    EXPECT_EQ(list[0].x2, 0.0f);  // oriented against the stored normal: 2 and 3 exchanged
    EXPECT_EQ(list[0].y2, 1.0f);
    MemoryStream plain(binary_stl(1, 1, 0x8421));
    EXPECT_EQ(stl_read_facet_list(plain.get()).at(0).attribute, 0);
}

TEST(PolylineLists, EndsAndFailures) {
    // Values are taken across line breaks: in the third case "1", "7" and "2 2 2" form a polyline
    // of one point with grey 7, and the lone 0 after it ends the list, so "5 9" does no harm.
    struct Case {
        const char* text;
        bool rgb;
        int lines;  // -1: no list
    } cases[] = {
        {"", false, 0},
        {"0\n", false, 0},
        {"2 128\n0 0 0\n1 1 1\n1\n7 2 2 2\n0\n5 9\n", false, 2},
        {"2 128 0 0 0 1 1 1 2 1 0 0 0\n", false, -1},  // the last polyline lacks a point
        {"1 128\n0 0 0\n", true, -1},                  // the colour form needs three values
        {"1 1 2 3\n0 0 0\n", true, 1},
        {"1\n", false, -1},
    };
    for (const Case& c : cases) {
        MemoryStream in(c.text);
        const auto list = c.rgb ? polyline_list_read_rgb(in.get()) : polyline_list_read(in.get());
        if (c.lines < 0) {
            EXPECT_FALSE(list) << c.text;
        } else {
            ASSERT_TRUE(list) << c.text;
            EXPECT_EQ(list->size(), size_t(c.lines)) << c.text;
        }
    }
    MemoryStream grey("2 128\n0 0 0\n1 2 3\n");
    const auto list = polyline_list_read(grey.get());
    EXPECT_EQ(list->at(0).grey, 128);
    EXPECT_EQ(list->at(0).count, 2);
    EXPECT_EQ(list->at(0).z[1], 3.0f);
    MemoryStream huge("2000000000 1 0 0 0\n");  // a count far beyond the file asks for nothing
    EXPECT_FALSE(polyline_list_read(huge.get()));
}

class ScaledReaderTest : public TempDirTest {
protected:
    // The temporary stream is closed at the end of its statement, so the file is complete before
    // its path is returned. Each call replaces the file of the call before.
    std::string write(const std::string& bytes) {
        const std::string path = dir_ + "/in";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Starts inside out, with the minimum above the maximum, so that the first point read sets
    // both limits.
    MeshBox box_ = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
};

TEST_F(ScaledReaderTest, MirrorReversesOrientationTest) {
    ReadSettings settings;
    // The corners all have z = 0, so this factor moves no point and shows only in the order of the
    // corners.
    settings.sz = -2;
    FacetArray facets;
    stl_file_read(write(binary_stl(1, 1, 0)), settings, facets, box_);
    ASSERT_EQ(facets.size(), 1u);
    EXPECT_EQ(facets[0].x2, 0.0f);  // consistent facet, negative product: exchanged
    EXPECT_EQ(facets[0].y2, 1.0f);
    EXPECT_EQ(facets[0].red, 255);
    EXPECT_EQ(box_.max[0], 1.0);
    EXPECT_EQ(box_.min[2], -0.0);
}

TEST_F(ScaledReaderTest, RefusedFiles) {
    ReadSettings settings;
    FacetArray facets;
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {binary_stl(0, 0, 0), "facet data read error."},
        {"solid x\n" + std::string(100, 'a'), "ASCII facet data read error."},
        {binary_stl(3, 2, 0), "binary facet data read error."},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.bytes);
        // The call ends the process, so it runs in a child process; what it did to facets and box_
        // is not seen here. The message is a regular expression searched for in the error output.
        EXPECT_EXIT(stl_file_read(path, settings, facets, box_), testing::ExitedWithCode(1),
                    c.message);
    }
    EXPECT_EXIT(stl_file_read(dir_ + "/none", settings, facets, box_),
                testing::ExitedWithCode(1), "STL file not found.");
}

TEST_F(ScaledReaderTest, LineFileRules) {
    ReadSettings settings;
    settings.red = 1, settings.green = 2, settings.blue = 3;
    LineArray lines;
    // The count -3 closes its polyline: three points are stored as four, the last repeating the
    // first. Grey 256 behind the count 0 raises no error, and nothing from there on adds a line.
    line_file_read(write("5 200\n1 0 0\n2 0 0\n3 0 0\n4 0 0\n5 0 0\n-3\n0 0 0\n1 0 0\n0 1 0\n"
                         "1 1 2 3\n7 8 9\n0 256\n   \n2\n0 0 0\n0 0 0\n"),
                   settings, lines, box_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].count, 5u);
    EXPECT_EQ(lines[0].red, 200);
    EXPECT_EQ(lines[0].blue, 200);
    EXPECT_EQ(lines[1].count, 4u);
    EXPECT_EQ(lines[1].points[9], 0.0f);
    EXPECT_EQ(lines[1].red, 1);
    EXPECT_EQ(lines[2].count, 2u);
    // A single point is stored twice, so offset 3, the x of the second point, is again 7.
    EXPECT_EQ(lines[2].points[3], 7.0f);
    EXPECT_EQ(lines[2].green, 2);
    EXPECT_EQ(box_.max[2], 9.0);

    // In order: two colour values where one or three are allowed, no number at all, a missing
    // point, a point with two coordinates, and a grey above 255.
    const struct {
        const char* text;
        const char* message;
    } errors[] = {
        {"5 1 2\n", "line data read error"},
        {"x\n", "line data read error"},
        {"2\n0 0 0\n", "line data read error"},
        {"2\n0 0\n1 1 1\n", "line data read error"},
        {"1 256\n0 0 0\n", "bad line data."},
    };
    for (const auto& e : errors) {
        const std::string path = write(e.text);
        EXPECT_EXIT(line_file_read(path, settings, lines, box_), testing::ExitedWithCode(1),
                    e.message);
    }
}

}  // namespace
