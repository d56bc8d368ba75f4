// The colour-file readers: rule forms, range lists, colour arithmetic, the blank line that
// ends the rules, and every error message.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "render/color_file.h"
#include "temp_dir_test.h"

namespace {

// Turns a rule text into a colour table by way of a real file, because the readers take a path.
// Each call of write replaces the same colors.txt, so a test has one rule file at a time.
class ColorFileTest : public TempDirTest {
protected:
    std::string write(const std::string& text) {
        std::string path = dir_ + "/colors.txt";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a reader opens the path.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    ValueColorTable read16(const std::string& text) {
        ValueColorTable table;
        read_color_file(write(text), table);
        return table;
    }
    ValueColorTable8 read8(const std::string& text) {
        ValueColorTable8 table;
        read_color_file8(write(text), table);
        return table;
    }
};

// Counts any non-zero state as listed, including the 2 used as a filler below.
int listed(const std::vector<uint8_t>& state) {
    int count = 0;
    for (uint8_t s : state) count += s != 0;
    return count;
}

TEST_F(ColorFileTest, EmptyFileAndLeadingBlankLineListNothing) {
    for (const char* text : {"", "\n5 10\n", "  \t\r\n5 10\n"}) {
        ValueColorTable table;
        // Starting with all values marked shows that the reader clears the states itself, even
        // when it finds no rule.
        table.state.assign(65536, 2);
        read_color_file(write(text), table);
        EXPECT_EQ(listed(table.state), 0) << text;
    }
}

TEST_F(ColorFileTest, RuleFormsSetColours) {
    // Rules apply in file order, so the lines for 5, 6, 7, 10 and 11 change what 0-255 set before.
    ValueColorTable t = read16(
        "0-255 128\n"            // grey
        "300 10 0.5\n"           // grey ramp: 10.5 + 150
        "301 1 2 3\n"            // colour
        "10-11 0 0 0 1 2 3\n"    // colour ramps at 10 and 11
        "5 10 abc 7\n"           // a word ends the numbers: grey 10
        "6 abc\n"                // no number: unlist
        "7 -1.2\n");             // -0.7 truncates to 0
    EXPECT_EQ(t.state[0], 1);
    EXPECT_EQ(t.red[200], 128);
    EXPECT_EQ(t.blue[255], 128);
    EXPECT_EQ(t.state[256], 0);
    EXPECT_EQ(t.state[6], 0);
    EXPECT_EQ(t.red[5], 10);
    EXPECT_EQ(t.green[7], 0);
    EXPECT_EQ(t.state[7], 1);
    EXPECT_EQ(t.green[300], 160);
    EXPECT_EQ(t.red[301], 1);
    EXPECT_EQ(t.green[301], 2);
    EXPECT_EQ(t.blue[301], 3);
    // The three offsets come first and the three slopes after them: value 10 gives 0 + 1 * 10 and
    // 0 + 2 * 10, value 11 gives blue 0 + 3 * 11.
    EXPECT_EQ(t.red[10], 10);
    EXPECT_EQ(t.green[10], 20);
    EXPECT_EQ(t.blue[11], 33);
    EXPECT_EQ(listed(t.state), 256 - 1 + 2);  // 0..255 less 6, plus 300 and 301
}

TEST_F(ColorFileTest, SlopeOneIsTheValueItself) {
    // A lone dash stands for the whole range, here 0 to 255.
    ValueColorTable8 t = read8("- 0 1\n");
    for (int v = 0; v < 256; ++v) ASSERT_EQ(t.red[v], v);
    EXPECT_EQ(listed(t.state), 256);
}

TEST_F(ColorFileTest, UnlistKeepsEarlierColoursAndLaterRulesOverride) {
    ValueColorTable t = read16("0-300 1 2 3\n100-200\n150 9\n");
    EXPECT_EQ(t.state[99], 1);
    EXPECT_EQ(t.state[100], 0);
    // Unlisting clears only the state; the colour set by the first rule stays in the table.
    EXPECT_EQ(t.red[100], 1);
    EXPECT_EQ(t.blue[200], 3);
    EXPECT_EQ(t.state[150], 1);
    EXPECT_EQ(t.green[150], 9);
}

TEST_F(ColorFileTest, RangeListItems) {
    // Empty items between commas are skipped, so the first line lists 7 alone and 4 is its grey.
    // An open start means 0 to 3, an open end 65530 to 65535.
    ValueColorTable t = read16(",,7,, 4\n-3 1\n65530- 2\n");
    EXPECT_EQ(listed(t.state), 1 + 4 + 6);
    EXPECT_EQ(t.state[7], 1);
    EXPECT_EQ(t.red[3], 1);
    EXPECT_EQ(t.red[65535], 2);
}

TEST_F(ColorFileTest, ReadingEndsAtTheFirstBlankLine) {
    ValueColorTable t = read16("1 5\n   \n2 5\n");
    EXPECT_EQ(t.state[1], 1);
    EXPECT_EQ(t.state[2], 0);
}

TEST_F(ColorFileTest, LongLinesAreReadInPieces) {
    // 1023 characters: "3" and blanks fill the first piece, "4 20" is a rule of its own.
    std::string line = "3 10" + std::string(1019, ' ') + "4 20\n";
    ValueColorTable t = read16(line);
    EXPECT_EQ(t.red[3], 10);
    // This value tells the two readings apart: taken as one line, the numbers 10, 4 and 20 would
    // be a colour for 3 and leave 4 unlisted.
    EXPECT_EQ(t.red[4], 20);
}

TEST_F(ColorFileTest, StandardInputLeavesTheLinesAfterTheBlankLine) {
    std::string path = write("9 1 2 3\n\nview line\n");
    ASSERT_TRUE(std::freopen(path.c_str(), "r", stdin));
    ValueColorTable t;
    // A name that starts with a dash selects standard input, whatever follows the dash.
    read_color_file("-anything", t);
    EXPECT_EQ(t.blue[9], 3);
    char rest[64];
    // The reader must consume the blank line but nothing after it, as the caller goes on reading
    // from the same stream.
    ASSERT_TRUE(std::fgets(rest, sizeof rest, stdin));
    EXPECT_STREQ(rest, "view line\n");
}

// The message is a regular expression searched for in the error output, hence the escaped full
// stops.
struct BadRule {
    const char* text;
    bool eight_bit;
    const char* message;
};

TEST_F(ColorFileTest, ErrorsEndTheProgram) {
    // Four or five numbers fit no rule form. For colours, 0.5 is added before the check, so -1.5
    // becomes -1 and 255.5 becomes 256, both just out of range.
    const BadRule cases[] = {
        {"5 1 2 3 4\n", false, "bad color specification\\."},
        {"5 1 2 3 4 5\n", false, "bad color specification\\."},
        {"7-3 1\n", false, "bad range list\\."},
        {"12a 1\n", false, "bad range list\\."},
        {"70000 1\n", false, "bad range list\\."},
        {"300 1\n", true, "bad range list\\."},
        {"1+2 1\n", false, "bad range list\\."},
        {"- 0 1\n", false, "bad R, G and/or B value\\."},   // value 256
        {"5 -1.5\n", false, "bad R, G and/or B value\\."},
        {"5 255.5\n", false, "bad R, G and/or B value\\."},
        {"5 1 2 nan\n", false, "bad R, G and/or B value\\."},
        {"5 1e999\n", false, "bad R, G and/or B value\\."},
    };
    for (const BadRule& c : cases) {
        std::string path = write(c.text);
        if (c.eight_bit) {
            ValueColorTable8 t;
            // The reader ends the process, so the call runs in a child process and the loop can go
            // on.
            EXPECT_EXIT(read_color_file8(path, t), testing::ExitedWithCode(1), c.message) << c.text;
        } else {
            ValueColorTable t;
            EXPECT_EXIT(read_color_file(path, t), testing::ExitedWithCode(1), c.message) << c.text;
        }
    }
    ValueColorTable t;
    EXPECT_EXIT(read_color_file(dir_ + "/missing", t), testing::ExitedWithCode(1),
                "/missing : file not found\\.");
}

TEST_F(ColorFileTest, AcceptedBounds) {
    // Just inside the limits: 255.4 + 0.5 truncates to 255, -1.4 + 0.5 = -0.9 to 0, and 0.01 * 3 +
    // 0.5 = 0.53 to 0.
    ValueColorTable t = read16("1 255.4\n2 -1.4\n3 0 0.01\n");
    EXPECT_EQ(t.red[1], 255);
    EXPECT_EQ(t.red[2], 0);
    EXPECT_EQ(t.red[3], 0);
}

}  // namespace
