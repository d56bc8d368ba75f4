// The slice description, the quantisation and the sinogram header reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sinogram.h"
#include "tomogram.h"

// Checks the text stored with a slice in both directions, the mapping of slice values to integer
// levels, and the reading of a sinogram's size. Literal cases are passed straight to the functions
// and the results compared with hand-worked strings or numbers; only the header cases go through a
// temporary file. The forms that tomogram_description writes, six fields or eight with a given
// scale, are among those that read_tomogram_description must accept. In the quantisation test one
// SliceScale is reused, so its flag decides whether the range or the base and step count.
TEST(TomogramDescription, AxisOffsetText) {
    const struct {
        double r0;
        const char* text;
    } cases[] = {{-511.5 * 0.25, "-127.875"}, {-100 * 0.5, "-50"}, {3, " 3"},
                 {-12.5, "-12.5"}, {0, " 0"}, {0.1, " 0.100000000000000006"},
                 {-1234.5, "-1234.5"}};
    // A value of zero or more gets a blank where a negative one has its sign. Trailing zeros are
    // dropped, and 0.1 shows 18 significant digits.
    for (const auto& c : cases) EXPECT_EQ(axis_offset_text(c.r0), c.text) << c.r0;
}

TEST(TomogramDescription, SixAndEightFields) {
    SliceScale scale;
    EXPECT_EQ(tomogram_description("0.25", -127.875, 900, "-1.5", {-0.125, 2.5}, scale),
              "0.25\t-127.875\n900\t-1.5\n-0.125000\t2.500000");
    {
        // The two scale texts are appended as they stand, so 1e-4 is not reformatted; the range
        // before them is still written, with six decimals.
        scale.given = true;
        scale.base_text = "-0.1";
        scale.step_text = "1e-4";
    }
    EXPECT_EQ(tomogram_description("1", -50, 3, "0", {0, 0}, scale),
              "1\t-50\n3\t0\n0.000000\t0.000000\n-0.1\t1e-4");
}

TEST(Quantisation, AutomaticAndGivenScales) {
    // Automatic: the smallest value maps to 0, the largest to M, steps of (max - min)/M with
    // half-way values going up.
    std::vector<double> values = {-1.0, 2.0, 0.5, 0.5 + 3.0 / 255 * 0.5, -1.0 + 3.0 / 255 * 0.49};
    // Four zeros complete the 3 x 3 slice. The one at column 2, row 1 lies 1 above the minimum,
    // and 1 / (3/255) = 85.
    values.resize(9, 0.0);
    std::vector<const double*> rows = {&values[0], &values[3], &values[6]};
    SliceScale scale;
    scale.bits = 8;
    ImageRows q = quantise_slice(rows.data(), 3, {-1.0, 2.0}, scale);
    EXPECT_EQ(q.at(0, 0), 0);
    EXPECT_EQ(q.at(1, 0), 255);
    EXPECT_EQ(q.at(2, 0), 128);  // (0.5 + 1) / (3/255) = 127.5 goes up
    EXPECT_EQ(q.at(0, 1), 128);
    // 0.49 of a step lies below the half, so it goes down.
    EXPECT_EQ(q.at(1, 1), 0);
    EXPECT_EQ(q.at(2, 1), 85);

    // Given: values below f0 - df/2 give 0, above f0 + M df give M.
    scale.given = true;
    scale.base = 0.0;
    scale.step = 0.01;
    // With a step of 0.01, 0.0151 is 1.51 steps and gives 2, 0.0149 is 1.49 and gives 1. 2.556
    // would round to 256 and is held at 255; NaN gives 0.
    std::vector<float> floats = {-0.006f, -0.004f, 2.55f, 2.556f, 1e30f, -1e30f, NAN, 0.0151f, 0.0149f};
    std::vector<const float*> frows = {&floats[0], &floats[3], &floats[6]};
    q = quantise_slice(frows.data(), 3, {0, 0}, scale);
    EXPECT_EQ(std::vector<uint16_t>(q.data(), q.data() + 9),
              (std::vector<uint16_t>{0, 0, 255, 255, 255, 0, 0, 2, 1}));

    // max = min with the automatic scale: every pixel 0.
    scale.given = false;
    std::vector<double> flat(9, 0.75);
    std::vector<const double*> flat_rows = {&flat[0], &flat[3], &flat[6]};
    // The base 0 and step 0.01 left from above must be ignored here: they would turn 0.75 into 75.
    q = quantise_slice(flat_rows.data(), 3, image_range(flat_rows.data(), 3), scale);
    EXPECT_EQ(std::vector<uint16_t>(q.data(), q.data() + 9), std::vector<uint16_t>(9, 0));
}

TEST(SinogramHeader, ScansTwoPositiveIntegersFromTheFirstLine) {
    const struct {
        std::string text;
        bool good;
        int32_t w, n;
    } cases[] = {{"5\t3\n", true, 5, 3},       {" 5 3 extra\n", true, 5, 3},
                 {"5\t3\r\n", true, 5, 3},     {"5\r\n3\n", false, 0, 0},
                 {"0\t3\n", false, 0, 0},       {"5\t-3\n", false, 0, 0},
                 {"", false, 0, 0},             {"x 3\n", false, 0, 0},
                 {"99999999999 3\n", false, 0, 0}, {std::string(300, ' ') + "5 3\n", false, 0, 0}};
    for (const auto& c : cases) {
        const std::string path = testing::TempDir() + "header.sg";
        // Binary mode keeps the \r\n cases byte for byte.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        std::fclose(f);
        CamStream in = CamStream::open(path);
        // The 300 blanks exceed the limit of 256, so the numbers behind them are not found.
        const auto size = read_sinogram_header(in, 256);
        EXPECT_EQ(bool(size), c.good) << c.text;
        if (size && c.good) {
            EXPECT_EQ(size->width, c.w);
            EXPECT_EQ(size->count, c.n);
        }
    }
}

TEST(TomogramDescription, ReadEveryForm) {
    const struct {
        const char* text;
        size_t fields;
        bool given;
        double first, second;
    } good[] = {
        {"-0.5\t2.25", 2, false, -0.5, 2.25},
        {"note\t-0.1\t1e-3", 3, true, -0.1, 1e-3},
        {"0\t1\n-0.1\t0.001", 4, true, -0.1, 0.001},
        {"0.25\t-127.875\n900\t0\n-0.125000\t2.500000", 6, false, -0.125, 2.5},
        {"1\t-50\n3\t0\n0\t1\n-0.1\t1e-4", 8, true, -0.1, 1e-4},
        // Only the first eight fields are read; numbers are decimal prefixes.
        {" 1 2 3 4 5 6 7x 8 9 10\r\n", 8, true, 7, 8},
    };
    // The last two fields read supply first and second: minimum and maximum for two or six fields,
    // base and step for three, four or eight.
    for (const auto& c : good) {
        const auto d = read_tomogram_description(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->fields.size(), c.fields) << c.text;
        EXPECT_EQ(d->given_scale, c.given) << c.text;
        EXPECT_EQ(d->first, c.first) << c.text;
        EXPECT_EQ(d->second, c.second) << c.text;
    }
    const std::string long_field(1024, 'x');
    // Counts of 0, 1, 5 and 7 match no form; the rest have a word or a non-finite number where a
    // finite number is needed.
    const char* bad[] = {"", "1", "1 2 3 4 5", "1 2 3 4 5 6 7", "a b", "1 2 3 4 x 6",
                         "1 nan", "inf 1", "1 2 3 4 5 6 7 -inf"};
    for (const char* text : bad) EXPECT_FALSE(read_tomogram_description(text)) << text;
    EXPECT_FALSE(read_tomogram_description(long_field + " 1 2"));
    // One character less, 1023, is accepted, which fixes the longest field.
    EXPECT_TRUE(read_tomogram_description(long_field.substr(1) + " 1 2"));

    // Level values and ranges at 8 bits.
    const auto automatic = read_tomogram_description("-0.2 0.5");
    EXPECT_DOUBLE_EQ(automatic->value(255, 8), 0.5);
    EXPECT_EQ(automatic->range(8).min, -0.2);
    const auto given = read_tomogram_description("x 1 0.5");
    EXPECT_EQ(given->value(3, 8), 2.5);
    // Four bits end at level 15, so the maximum is 1 + 15 * 0.5 = 8.5.
    EXPECT_EQ(given->range(4).max, 1 + 15 * 0.5);
}
