/*
 * Checks slice lists in which each slice carries a base and a step. The fixture writes slices and
 * name files, read_slice_list_scaled builds the list, and rows() reduces it to names and scales
 * for comparison. Only name files can state a scale; inline names and directory listings get base
 * 0 and step 1.
 */
#include <gtest/gtest.h>

#include "temp_dir_test.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lists/slice_list_scaled.h"
#include "tiff/tiff_write.h"

namespace fs = std::filesystem;

namespace {

class ScaledListTest : public TempDirTest {
protected:
    void slice(const std::string& name, int32_t w = 2, int32_t h = 2) {
        write_tiff(dir_ + "/" + name, w, h, 8, ImageRows(w, h));
    }
    std::string text_file(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
        return dir_ + "/" + name;
    }

public:
    struct Row {
        std::string name;
        double base, step;
        // Compares the doubles exactly, so a parsed "2e-1" must be the same value as the literal
        // 0.2.
        bool operator==(const Row& o) const {
            return name == o.name && base == o.base && step == o.step;
        }
    };
protected:
    // Also checks each entry's full path, so the expected rows need only names.
    std::vector<Row> rows(const ScaledSliceList& list) {
        std::vector<Row> out;
        for (size_t i = 0; i < list.count(); ++i) {
            EXPECT_EQ(list.entries[i].path, dir_ + "/" + std::string(list.name(i)));
            out.push_back({std::string(list.name(i)), list.entries[i].base, list.entries[i].step});
        }
        return out;
    }

};

using Rows = std::vector<ScaledListTest::Row>;

}  // namespace

TEST_F(ScaledListTest, NameFileLinesGiveEachSliceItsScale) {
    slice("a.tif", 3, 1);
    slice("b.tif", 1, 4);
    const std::string list = text_file(
        "list.nbs",
        "a.tif 2.5 -0.5\r\n"
        "\n"
        "  b.tif\n"            // a name alone
        "a.tif x 3\n"          // a second word that is not a number: a name alone
        "b.tif 1e1 2e-1 note\n"  // anything after the step is ignored
        "a.tif\t-1\t0");       // a last line without a newline
    const ScaledSliceList scaled = read_slice_list_scaled(dir_, list);
    // The third row shows that "x" ends the search for a scale: the 3 after it is not taken as the
    // base, and the slice keeps 0 and 1.
    EXPECT_EQ(rows(scaled), (Rows{{"a.tif", 2.5, -0.5}, {"b.tif", 0, 1}, {"a.tif", 0, 1},
                                  {"b.tif", 10, 0.2}, {"a.tif", -1, 0}}));
    // Width comes from a.tif (3x1) and height from b.tif (1x4).
    EXPECT_EQ(scaled.max_width, 3);
    EXPECT_EQ(scaled.max_height, 4);
    EXPECT_EQ(scaled.max_bits, 8);
    EXPECT_EQ(scaled.name_offset, dir_.size() + 1);
}

TEST_F(ScaledListTest, InlineNamesAndTheListingGetTheUnitScale) {
    for (const char* name : {"s10.tif", "s2.tif", "a.tif"}) slice(name);
    EXPECT_EQ(rows(read_slice_list_scaled(dir_, "-s2.tif  a.tif")),
              (Rows{{"s2.tif", 0, 1}, {"a.tif", 0, 1}}));
    EXPECT_EQ(rows(read_slice_list_scaled(dir_, "--n")),
              (Rows{{"a.tif", 0, 1}, {"s2.tif", 0, 1}, {"s10.tif", 0, 1}}));
    // Descending byte order, not numeric: "s2" is greater than "s10" because '2' is above '1'.
    EXPECT_EQ(rows(read_slice_list_scaled(dir_, "--r")),
              (Rows{{"s2.tif", 0, 1}, {"s10.tif", 0, 1}, {"a.tif", 0, 1}}));
}

// Once the second word reads as a number, a finite base and a finite step are both required. "nan"
// and "1e999" count as numbers here and are refused, unlike a plain word such as "x", which leaves
// the name alone.
TEST_F(ScaledListTest, MissingBaseOrStep) {
    slice("a.tif");
    struct Case { std::string text, message; };
    const std::vector<Case> cases = {
        {"a.tif 1\n", "missing base or step."},
        {"a.tif 1 step\n", "missing base or step."},
        {"a.tif nan 1\n", "missing base or step."},   // not finite
        {"a.tif 1 inf\n", "missing base or step."},
        {"a.tif 1e999 1\n", "missing base or step."},
    };
    for (const Case& c : cases) {
        const std::string list = text_file("bad.nbs", c.text);
        EXPECT_EXIT(read_slice_list_scaled(dir_, list), testing::ExitedWithCode(1),
                    "^" + list + " : " + c.message + "\n$")
            << c.text;
    }
    // The slices listed before the bad line are read first, as the list is read line by line.
    const std::string list = text_file("late.nbs", "absent.tif\na.tif 1\n");
    EXPECT_EXIT(read_slice_list_scaled(dir_, list), testing::ExitedWithCode(1),
                "^" + dir_ + "/absent.tif : file not found.\n$");
    // The slice-list messages hold as they are.
    EXPECT_EXIT(read_slice_list_scaled(dir_, dir_ + "/none.nbs"), testing::ExitedWithCode(1),
                "^" + dir_ + "/none.nbs : name file not open.\n$");
    // Lines of blanks are skipped, so a file made only of them holds no name.
    EXPECT_EXIT(read_slice_list_scaled(dir_, text_file("empty.nbs", "\n \n")),
                testing::ExitedWithCode(1), "^" + dir_ + "/empty.nbs : no image file name.\n$");
}
