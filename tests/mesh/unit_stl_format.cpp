// The STL reader's sniffing, token and orientation rules, the binary writer's count patching,
// unit normals, trimmed numbers and the colour conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stl_format.h"
#include "temp_dir_test.h"

namespace {

using Bytes = std::string;

void put_f32(Bytes& b, float v) {
    char raw[4];
    std::memcpy(raw, &v, 4);
    b.append(raw, 4);  // the test host is little-endian, as the file
}

// The count is free to disagree with the facets given, which is how short and overlong files are
// made. Count and attribute are written lowest byte first, as the format wants them.
Bytes binary_stl(uint32_t count, const std::vector<std::vector<float>>& facets,
                 uint16_t attribute = 0) {
    Bytes b(80, '\0');
    for (int i = 0; i < 4; ++i) b.push_back(char((count >> (8 * i)) & 0xFF));
    for (const auto& f : facets) {
        for (float v : f) put_f32(b, v);
        b.push_back(char(attribute & 0xFF));
        b.push_back(char(attribute >> 8));
    }
    return b;
}

// Twelve floats in file order: the normal, then three corners. The edges (1,0,0) and (0,1,0) have
// the cross product (0,0,1), so this normal fits the order of the corners.
const std::vector<float> kUpFacet = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};    // normal agrees
const std::vector<float> kDownFacet = {0, 0, -1, 0, 0, 0, 1, 0, 0, 0, 1, 0};  // normal against

class StlFormatTest : public TempDirTest {
protected:
    std::string write(const Bytes& bytes) {
        const std::string path = dir_ + "/in.stl";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Opens the bytes and returns the results of read_facet up to the first non-1, or
    // {-9} when open fails.
    std::vector<int> results(const Bytes& bytes, std::vector<StlFacet>* facets = nullptr) {
        StlInput input;
        EXPECT_TRUE(input.open(write(bytes)));
        StlReader reader;
        if (!reader.open(input.stream())) return {-9};
        std::vector<int> out;
        StlFacet f;
        for (;;) {
            const int r = reader.read_facet(f);
            // The result is stored before the loop ends, so the list also shows how reading
            // stopped: {1, 1, -1} is two facets and then a failure, {1, 0} one facet and a proper
            // end.
            out.push_back(r);
            if (r != 1) break;
            if (facets) facets->push_back(f);
        }
        return out;
    }
};

TEST_F(StlFormatTest, SniffsFormAndRefusesShortHeaders) {
    // Begins with the line end that an ASCII file must have. The first case puts 12 + 70 = 82
    // bytes before it, so the line end lies beyond the first 80 bytes and must still be found.
    const Bytes ascii_body = "\nfacet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 "
                             "vertex 0 1 0 endloop endfacet endsolid x\n";
    struct Case {
        Bytes bytes;
        std::vector<int> expected;
    } cases[] = {
        {"  SoLiDworks" + Bytes(70, ' ') + ascii_body, {1, 0}},      // ASCII, any case
        {"solid" + Bytes(74, ' ') + Bytes(1, '\0') + Bytes(4, '\0'), {0}},  // a zero: binary
        {"solid x" + Bytes(40, ' '), {-9}},                            // shorter than 80
        {"solid" + Bytes(90, ' '), {-9}},                              // no line end
        {Bytes(80, 'a'), {-9}},                                        // binary, count missing
        {binary_stl(0, {}), {0}},
        {binary_stl(3, {kUpFacet, kUpFacet}), {1, 1, -1}},
        {binary_stl(1, {kUpFacet, kUpFacet}), {1, 0}},                 // data beyond the count
    };
    for (const Case& c : cases) EXPECT_EQ(results(c.bytes), c.expected) << c.bytes.substr(0, 12);
}

TEST_F(StlFormatTest, AsciiTokens) {
    const Bytes head = "solid t\n";
    // Mixes upper and lower case, both kinds of line end and a word in the place of a number, all
    // of which the reader has to accept.
    const Bytes facet = "FACET Normal 0 0 1\n OUTER loop\r\n vertex 1 2 3\n vertex abc 0 0\n"
                        " vertex 0 1 0\n endloop endfacet\n";
    std::vector<StlFacet> facets;
    // The trailing blanks, here and below, keep the file longer than the 80-byte header; a shorter
    // one would be refused at open, before a token is read.
    EXPECT_EQ(results(head + facet + "ENDSOLID\n" + Bytes(80, ' '), &facets),
              (std::vector<int>{1, 0}));
    ASSERT_EQ(facets.size(), 1u);
    EXPECT_EQ(facets[0].v[0], 1.0f);
    EXPECT_EQ(facets[0].v[3], 0.0f);  // letters read as 0
    EXPECT_EQ(facets[0].attribute, 0);

    // The longest token accepted has 79 characters. Its value, about 1.1e78, is beyond the range
    // of a float, so just the return codes are checked. One digit more, as in long80, makes the
    // facet fail.
    const Bytes long79 = "solid x\nfacet normal 0 0 1 outer loop vertex " + Bytes(79, '1') +
                         " 0 0 vertex 0 0 0 vertex 0 0 0 endloop endfacet endsolid\n" +
                         Bytes(20, ' ');
    EXPECT_EQ(results(long79), (std::vector<int>{1, 0}));
    const Bytes long80 = "solid x\nfacet normal 0 0 1 outer loop vertex " + Bytes(80, '1') +
                         " 0 0 vertex 0 0 0 vertex 0 0 0 endloop endfacet endsolid\n";
    EXPECT_EQ(results(long80), (std::vector<int>{-1}));
    // A file that stops inside a facet is a failure (-1), not the end of the data (0).
    EXPECT_EQ(results(head + "facet normal 0 0 1 outer loop vertex 0 0 0" + Bytes(80, ' ')),
              (std::vector<int>{-1}));
    EXPECT_EQ(results(head + "facet normal 0 0 1 inner loop" + Bytes(80, ' ')),
              (std::vector<int>{-1}));
}

TEST_F(StlFormatTest, OrientationFollowsStoredNormal) {
    // These two facets give no direction to compare: the first has corners on one line, so their
    // cross product is zero, and the second has a zero normal. Both must keep the order of their
    // corners, although the second runs clockwise seen from +z.
    const std::vector<float> collinear = {0, 0, -1, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    const std::vector<float> zero_normal = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    std::vector<StlFacet> facets;
    results(binary_stl(4, {kUpFacet, kDownFacet, collinear, zero_normal}, 0x8123), &facets);
    ASSERT_EQ(facets.size(), 4u);
    const float up[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float swapped[9] = {0, 0, 0, 0, 1, 0, 1, 0, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(facets[0].v[i], up[i]);
        EXPECT_EQ(facets[1].v[i], swapped[i]);
        // Offset 3 skips the stored normal in the twelve floats.
        EXPECT_EQ(facets[2].v[i], collinear[3 + i]);
        EXPECT_EQ(facets[3].v[i], zero_normal[3 + i]);
    }
    EXPECT_EQ(facets[0].attribute, 0x8123);
}

TEST_F(StlFormatTest, WriterPatchesCountAndKeepsInputOfSameName) {
    const std::string path = write(binary_stl(1, {kUpFacet}));
    {
        StlInput input;
        ASSERT_TRUE(input.open(path));
        StlReader reader;
        ASSERT_TRUE(reader.open(input.stream()));
        StlBinaryWriter writer(path);  // the same name: the input must still read
        StlFacet f;
        while (reader.read_facet(f) == 1) {
            // Two facets are written for the one read, so the final count of 2 cannot come from
            // the input's header.
            writer.write_facet(facet_unit_normal(f.v), f.v, 0x8001);
            writer.write_facet(facet_unit_normal(f.v), f.v, 7);
        }
        writer.finish();
    }
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 84 bytes of header and count, then two records of 50 bytes.
    ASSERT_EQ(bytes.size(), 84u + 100u);
    EXPECT_EQ(bytes.substr(0, 80), Bytes(80, '\0'));
    // The length is given because the text contains zero bytes, at which a plain string
    // constructor would stop.
    EXPECT_EQ(bytes.substr(80, 4), Bytes("\x02\0\0\0", 4));
    std::vector<StlFacet> facets;
    EXPECT_EQ(results(bytes, &facets), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(facets[0].attribute, 0x8001);
    EXPECT_EQ(facets[1].attribute, 7);
    float normal[3];
    std::memcpy(normal, bytes.data() + 84, 12);
    EXPECT_EQ(normal[2], 1.0f);
}

TEST_F(StlFormatTest, WriterReportsFailedWrites) {
    const float v[9] = {};
    const float n[3] = {};
    // Writes to /dev/full fail for lack of space, but buffering can delay the error. 100000 facets
    // of 50 bytes make 5 MB, so it may show inside the loop or at the latest in finish().
    EXPECT_EXIT(
        {
            StlBinaryWriter writer("/dev/full");
            for (int i = 0; i < 100000; ++i) writer.write_facet(n, v, 0);
            writer.finish();
        },
        testing::ExitedWithCode(1), "/dev/full : STL facet data write error.");
    // A missing directory has to be reported by the constructor itself, before any facet is
    // written.
    EXPECT_EXIT(StlBinaryWriter(dir_ + "/no/such/dir.stl"), testing::ExitedWithCode(1),
                "no/such/dir.stl : file not stored.");
}

TEST(StlNumbers, UnitNormalTrimmedNumbersAndColours) {
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 3, 0}, d[3] = {4, 0, 0};
    EXPECT_EQ(facet_unit_normal(a, b, c), (std::array<double, 3>{0, 0, 1}));
    // The corners a, b and d lie on one line, so the cross product has length zero; the result
    // must be a zero vector and not the outcome of a division by zero. A corner that is not a
    // number gives the same.
    EXPECT_EQ(facet_unit_normal(a, b, d), (std::array<double, 3>{0, 0, 0}));
    const float nan3[3] = {NAN, 0, 0};
    EXPECT_EQ(facet_unit_normal(a, b, nan3), (std::array<double, 3>{0, 0, 0}));

    // Zeros are cut only behind the decimal point: 100 keeps both of its zeros. Negative zero
    // keeps its sign.
    const std::pair<double, const char*> numbers[] = {
        {12.5, "12.5"}, {3, "3"}, {100, "100"}, {0, "0"}, {-0.25, "-0.25"}, {-0.0, "-0"}};
    for (const auto& [value, text] : numbers) EXPECT_EQ(trimmed_number(value), text);

    // Scaled by 255/31 and rounded: 11 * 255 / 31 = 90.48 gives 90.
    const std::pair<int, int> five_to_eight[] = {{0, 0}, {1, 8}, {11, 90}, {31, 255}};
    for (const auto& [c5, c8] : five_to_eight) EXPECT_EQ(color5_to_8(c5), c8);
    // the integer rule and the rounded double rule agree on every 5-bit value
    for (int c5 = 0; c5 < 32; ++c5) EXPECT_EQ(color5_to_8(c5), int(c5 / 31.0 * 255 + 0.5));
    // Dropping three bits and rounding differ in both directions: 7 >> 3 = 0 but 7 * 31 / 255 =
    // 0.85 gives 1, while 250 >> 3 = 31 but 250 * 31 / 255 = 30.39 gives 30.
    EXPECT_EQ(color8_to_5_shift(7), 0);
    EXPECT_EQ(color8_to_5_round(7), 1);
    EXPECT_EQ(color8_to_5_shift(250), 31);
    EXPECT_EQ(color8_to_5_round(250), 30);
    // Red sits in bits 10 to 14, blue in the lowest five, and bit 15 is set: 0x8000 + 31 * 0x400 +
    // 1 = 0xFC01.
    EXPECT_EQ(color_attribute(31, 0, 1), 0xFC01);
    EXPECT_EQ(attribute_color8(0xFC01), (std::array<int, 3>{255, 0, 8}));
}

}  // namespace
