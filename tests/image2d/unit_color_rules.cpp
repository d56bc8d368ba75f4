// The colour rule reader: the rule forms, overriding, the end at the first blank
// line, long lines, the index bound and every refusal.
#include <gtest/gtest.h>

#include "temp_dir_test.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "color_rules.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The rules parse_color_rules reads from `text`.
std::vector<ColorRule> rules_of(const std::string& text, uint32_t max_index = 65535) {
    std::unique_ptr<std::FILE, FileCloser> stream(tmpfile());
    std::fputs(text.c_str(), stream.get());
    std::rewind(stream.get());
    return parse_color_rules(stream.get(), max_index);
}

struct Expected {
    uint32_t first, last;
    int red, green, blue;
};

void expect_rules(const std::string& text, const std::vector<Expected>& expected) {
    const std::vector<ColorRule> rules = rules_of(text);
    ASSERT_EQ(rules.size(), expected.size()) << text;
    for (size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i].first, expected[i].first) << text;
        EXPECT_EQ(rules[i].last, expected[i].last) << text;
        EXPECT_EQ(rules[i].red, expected[i].red) << text;
        EXPECT_EQ(rules[i].green, expected[i].green) << text;
        EXPECT_EQ(rules[i].blue, expected[i].blue) << text;
    }
}

TEST(ColorRules, FormsOfALine) {
    expect_rules("0-255 128\n", {{0, 255, 128, 128, 128}});
    expect_rules("5- 1 2 3\n", {{5, 65535, 1, 2, 3}});
    expect_rules(",,7,, 1 2 3\n", {{7, 7, 1, 2, 3}});
    expect_rules("-3 9\r\n- 4 5 6", {{0, 3, 9, 9, 9}, {0, 65535, 4, 5, 6}});
    // Text after the last number that scans is ignored: a third field that is not a number
    // makes a grey rule; numbers after the fourth field are not read.
    expect_rules("1,3-4 10 abc\n2 1 2 3 999\n  8\t7x\n",
                 {{1, 1, 10, 10, 10}, {3, 4, 10, 10, 10}, {2, 2, 1, 2, 3}, {8, 8, 7, 7, 7}});
}

TEST(ColorRules, EndAtFirstBlankLine) {
    expect_rules("1 1\n \t\r\n2 2\n", {{1, 1, 1, 1, 1}});
    expect_rules("", {});
}

TEST(ColorRules, LongLinesAreReadInPieces) {
    // A line of 1023 characters is one piece; what follows it is taken as the next line
    // (read whole, it would be the rule 1 2 6 7).
    std::string first = "1 2";
    first += std::string(1023 - first.size(), ' ');
    expect_rules(first + "6 7 8 9\n", {{1, 1, 2, 2, 2}, {6, 6, 7, 8, 9}});
}

TEST(ColorRules, IndexBound) {
    EXPECT_EQ(rules_of("255 1\n", 255).size(), 1u);
    EXPECT_EXIT(rules_of("256 1\n", 255), testing::ExitedWithCode(1), "^bad range list.\n$");
    EXPECT_EQ(rules_of("- 1\n", 255)[0].last, 255u);
}

TEST(ColorRules, Refusals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"7\n", "bad color specification."},
        {"7 1 2\n", "bad color specification."},
        {"7 99999999999 1 1\n", "bad color specification."},
        {"7 256\n", "bad R, G and/or B value."},
        {"7 1 -1 0\n", "bad R, G and/or B value."},
        {"10-5 0 0 0\n", "bad range list."},
        {"65536 0\n", "bad range list."},
        {"1;2 0\n", "bad range list."},
        {"1 0\n+2 0\n", "bad range list."},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EXIT(rules_of(text), testing::ExitedWithCode(1), "^" + message + "\n$") << text;
}

class ColorRuleFile : public TempDirTest {};

TEST_F(ColorRuleFile, TablesHoldDefinedFlagsAndValuesTimes257) {
    const std::string path = dir_ + "/rules.txt";
    std::ofstream(path) << "0-9 1 2 3\n5 255\n";
    std::vector<uint8_t> defined;
    std::vector<uint16_t> red, green, blue;
    read_color_spec(path, defined, red, green, blue);
    ASSERT_EQ(defined.size(), 65536u);
    EXPECT_EQ(defined[9], 1);
    EXPECT_EQ(defined[10], 0);
    EXPECT_EQ(red[4], 257);
    EXPECT_EQ(green[4], 514);
    EXPECT_EQ(blue[4], 771);
    EXPECT_EQ(red[5], 65535);
    EXPECT_EQ(blue[5], 65535);
}

TEST_F(ColorRuleFile, MissingFile) {
    std::vector<uint8_t> defined;
    std::vector<uint16_t> red, green, blue;
    const std::string path = dir_ + "/none.txt";
    EXPECT_EXIT(read_color_spec(path, defined, red, green, blue), testing::ExitedWithCode(1),
                "^" + path + " : file not found.\n$");
    EXPECT_EXIT(read_color_rules(path, 255, "no colormap file."), testing::ExitedWithCode(1),
                "^no colormap file.\n$");
}

}  // namespace
