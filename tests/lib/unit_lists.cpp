/*
 * Checks the parsing of range texts, the search for label roots, the ordering of slice names and
 * the building of slice lists. The list tests write small TIFF slices and name files into the
 * fixture's directory, pass that directory with a selector text to read_slice_list, and compare
 * the returned names and maxima with literals. A selector with a leading dash holds names or a
 * sorting option, and one without it is the path of a name file. Refused input ends the process
 * with status 1 and a message, so those cases run as gtest exit tests in a child process.
 */
#include <gtest/gtest.h>

#include "temp_dir_test.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lists/label_root.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "tiff/tiff_write.h"
#include "tiff_test_util.h"

namespace fs = std::filesystem;

namespace {

// Turns the flag table back into the ascending list of its set indices, so that a failed
// comparison prints numbers instead of a long row of flags.
std::vector<size_t> selected(const RangeFlags& flags) {
    std::vector<size_t> values;
    for (size_t v = 0; v < flags.size(); ++v)
        if (flags[v]) values.push_back(v);
    return values;
}

// Both ends are included: span(2, 5) gives 2, 3, 4, 5. A first above last gives an empty vector.
std::vector<size_t> span(size_t first, size_t last) {
    std::vector<size_t> values;
    for (size_t v = first; v <= last; ++v) values.push_back(v);
    return values;
}

// A fresh stack directory per test, with helpers that write slices and name files into it.
class SliceListTest : public TempDirTest {
protected:
    // The tests that use this helper look at names and header values only, so the pixel contents
    // do not matter.
    void slice(const std::string& name, int32_t w = 2, int32_t h = 2, int32_t bits = 8) {
        write_tiff(dir_ + "/" + name, w, h, bits, ImageRows(w, h));
    }
    // Binary mode keeps "\r\n" and other line ends exactly as the test spells them. The temporary
    // stream is closed at the end of its statement, so the text is complete on disk before the
    // path is returned.
    std::string text_file(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
        return dir_ + "/" + name;
    }
    // Also checks that each path is the directory, a slash and the name, so a test that compares
    // names covers the paths as well.
    std::vector<std::string> names(const SliceList& list) {
        std::vector<std::string> out;
        for (size_t i = 0; i < list.count(); ++i) {
            EXPECT_EQ(list.path(i), dir_ + "/" + std::string(list.name(i)));
            out.emplace_back(list.name(i));
        }
        return out;
    }

};

using Names = std::vector<std::string>;

}  // namespace

// An open end takes the limit of its side: with a maximum of 255, "7-" runs from 7 to 255 and "-2"
// from 0 to 2. Empty items between commas add nothing, and overlapping items such as "2-4,3,3-5,"
// merge into 2 to 5, since a value is either flagged or not.
TEST(RangeList, ItemForms) {
    struct Case { const char* text; std::vector<size_t> values; };
    const std::vector<Case> cases = {
        {"", {}},           {",,,", {}},          {"3", {3}},
        {"3-3", {3}},       {"7-", span(7, 255)}, {"-2", {0, 1, 2}},
        {"-", span(0, 255)}, {"1,,4", {1, 4}},    {"007", {7}},
        {"2-4,3,3-5,", span(2, 5)}, {"255", {255}}, {",0-1", {0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(selected(parse_range_list(c.text, 255)), c.values) << c.text;
    RangeFlags flags(3, 1);  // a reused table is cleared and resized to max + 1
    parse_range_list("1", 9, flags);
    EXPECT_EQ(flags.size(), 10u);
    EXPECT_EQ(selected(flags), std::vector<size_t>{1});
    // The maximum itself can be selected, which needs a table of 65536 flags.
    EXPECT_EQ(selected(parse_range_list("65535", 65535)), std::vector<size_t>{65535});
}

// With a maximum of 255, "256" and "1-256" fail for being one too high, "5-3" for running
// backwards, and the others for characters or blanks outside the grammar or a number too long.
// Each text needs its own child process because the first error ends it.
TEST(RangeList, MalformedListsStop) {
    for (const char* text : {"5-3", "256", "1 2", "+1", "1-2-3", "--", "-x", "3x", "1-,a",
                             "99999999999999999999999", " 1", "1-256"}) {
        EXPECT_EXIT(parse_range_list(text, 255), testing::ExitedWithCode(1), "^bad range list.\n$")
            << text;
    }
}

// An entry of 0 marks a root, so label 0 is no usable label. From 5 the path runs 5 -> 3 -> 2 and
// stops there because parent[2] is 0; afterwards parent[5] points straight to 2.
TEST(LabelRoot, CompressesThePath) {
    std::vector<uint32_t> parent = {0, 0, 0, 2, 0, 3};
    EXPECT_EQ(label_find_root(parent.data(), 5), 2u);
    EXPECT_EQ(parent, (std::vector<uint32_t>{0, 0, 0, 2, 0, 2}));
    // A root is its own answer, and its entry must stay 0 or it would no longer be recognised as a
    // root.
    EXPECT_EQ(label_find_root(parent.data(), 2), 2u);
    EXPECT_EQ(parent[2], 0u);
    // A long chain (n -> n-1 -> ... -> 1) needs no deep recursion.
    const uint32_t n = 2000000;
    // The vector starts zeroed and the loop below begins at 2, so chain[1] stays 0 and label 1 is
    // the root.
    std::vector<uint32_t> chain(n + 1);
    for (uint32_t i = 2; i <= n; ++i) chain[i] = i - 1;
    EXPECT_EQ(label_find_root(chain.data(), n), 1u);
    // ASSERT stops at the first wrong entry; EXPECT could print two million failures.
    for (uint32_t i = 2; i <= n; ++i) ASSERT_EQ(chain[i], 1u);
}

// The sign belongs to the number, so "img-003" gives -3. Hexadecimal, "nan" and "inf" are not
// read: "0x10" yields the 0 before the x. An exponent counts only with digits, so "s1.5e2" is 150
// but "s1e" is 1, and an overflowing one gives infinity.
TEST(SliceOrder, NumericKeysAreDecimalOnly) {
    struct Case { const char* name; bool has; double key; };
    for (const Case& c : {Case{"img-003.tif", true, -3}, Case{"s10.tif", true, 10},
                          Case{"a.tif", false, 0}, Case{"x+.tif", false, 0},
                          Case{"scan-nan.tif", false, 0}, Case{"x+inf.tif", false, 0},
                          Case{"0x10.tif", true, 0}, Case{"s1.5e2.tif", true, 150},
                          Case{"s1e.tif", true, 1}, Case{"v-.5.tif", true, -0.5},
                          Case{"n1e999.tif", true, HUGE_VAL}, Case{"s7", true, 7}}) {
        // A start value that none of the cases expects, so a key that was never written cannot
        // pass for a result.
        double key = 12345;
        EXPECT_EQ(slice_number_key(c.name, &key), c.has) << c.name;
        if (c.has) {
            EXPECT_EQ(key, c.key) << c.name;
        }
    }
}

// Sorting needs a strict order: a name must not come before itself, and two different names need a
// definite order even when their numbers agree.
TEST(SliceOrder, ComparisonsAreStrictAndReverseExactly) {
    // Byte order is unsigned; numeric order puts unkeyed names first, ties by bytes.
    EXPECT_TRUE(compare_names_ascending("a", "\xe4"));
    // "zz.tif" has no number and so precedes "a1.tif", although its bytes are greater.
    EXPECT_TRUE(compare_numbers_ascending("zz.tif", "a1.tif"));
    // Both keys equal 1, so the bytes decide.
    EXPECT_TRUE(compare_numbers_ascending("a1.tif", "b1.0.tif"));
    EXPECT_FALSE(compare_numbers_ascending("a1.tif", "a1.tif"));
    // Written in the expected order: two names without a number, then -3, -1, 0, -0, 2 and 10.
    // Since 0 and -0 compare equal, "a0.tif" and "b-0.tif" are ordered by their bytes.
    const Names sorted = {"b.tif", "x+.tif", "img-003.tif", "img-001.tif", "a0.tif",
                          "b-0.tif", "s2.tif", "s10.tif"};
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = 0; j < sorted.size(); ++j) {
            // Running over all pairs includes i == j, where both directions must answer false.
            // Negating the ascending result would wrongly give true there.
            EXPECT_EQ(compare_numbers_ascending(sorted[i], sorted[j]), i < j) << i << " " << j;
            EXPECT_EQ(compare_numbers_descending(sorted[i], sorted[j]), i > j) << i << " " << j;
            EXPECT_EQ(compare_names_descending(sorted[i], sorted[j]), sorted[j] < sorted[i]);
        }
}

// The plain listing goes by bytes, which puts "s10.tif" before "s2.tif"; the numeric one puts 2
// before 10.
TEST_F(SliceListTest, DirectoryListingOrders) {
    for (const char* name : {"s10.tif", "s2.tif", "img-003.tif", "img-001.tif", "a.tif", "x+.tif"})
        slice(name);
    EXPECT_EQ(names(read_slice_list(dir_, "-")),
              (Names{"a.tif", "img-001.tif", "img-003.tif", "s10.tif", "s2.tif", "x+.tif"}));
    EXPECT_EQ(names(read_slice_list(dir_, "--r")),
              (Names{"x+.tif", "s2.tif", "s10.tif", "img-003.tif", "img-001.tif", "a.tif"}));
    const Names numeric = {"a.tif", "x+.tif", "img-003.tif", "img-001.tif", "s2.tif", "s10.tif"};
    EXPECT_EQ(names(read_slice_list(dir_, "--n")), numeric);
    // The letters n and r may come in either order, and once both are present the rest of the
    // option is ignored.
    const Names reversed(numeric.rbegin(), numeric.rend());
    for (const char* option : {"--nr", "--rn", "--nrx", "--rn-anything"})
        EXPECT_EQ(names(read_slice_list(dir_, option)), reversed) << option;
}

// Width 100 comes from a.tif, height 80 and 12 bits from b.tif: each maximum is taken on its own,
// so no single slice need have all three.
TEST_F(SliceListTest, MaximaComeFromDifferentSlices) {
    slice("a.tif", 100, 50, 4);
    slice("b.tif", 60, 80, 12);
    slice("c.tif", 1, 1, 1);
    SliceList list = read_slice_list(dir_, "-");
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(list.max_width, 100);
    EXPECT_EQ(list.max_height, 80);
    EXPECT_EQ(list.max_bits, 12);
    // The name starts after the directory and one slash.
    EXPECT_EQ(list.name_offset, dir_.size() + 1);
}

// Runs of blanks or tabs separate inline names. A repeated name stays in the list as often as it
// is given, and the given order is kept.
TEST_F(SliceListTest, InlineNamesAndNameFiles) {
    slice("a.tif");
    slice("b.tif");
    EXPECT_EQ(names(read_slice_list(dir_, "-a.tif  b.tif")), (Names{"a.tif", "b.tif"}));
    EXPECT_EQ(names(read_slice_list(dir_, "-b.tif\ta.tif b.tif ")), (Names{"b.tif", "a.tif", "b.tif"}));
    // Comments after the name, blank lines, CRLF and a last line without a newline.
    std::string list = text_file("list.txt", "b.tif first slice\r\n\r\n   \n\ta.tif\r\nb.tif");
    EXPECT_EQ(names(read_slice_list(dir_, list)), (Names{"b.tif", "a.tif", "b.tif"}));
    // Five characters and 1016 blanks make a line of 1021, which is still accepted; the message
    // test below refuses 1022. The second name shows that reading resumes at the right place after
    // the long line.
    std::string longest = text_file("long.txt", "a.tif" + std::string(1016, ' ') + "\nb.tif\n");
    EXPECT_EQ(names(read_slice_list(dir_, longest)), (Names{"a.tif", "b.tif"}));
    std::string at_end = text_file("end.txt", "a.tif" + std::string(1016, ' '));
    EXPECT_EQ(names(read_slice_list(dir_, at_end)), (Names{"a.tif"}));
}

// The subject before the colon is the path concerned, or for inline names the text after the dash:
// "- " reports a single blank. An empty directory name leaves the subject empty.
TEST_F(SliceListTest, MessagesAndTheirSubjects) {
    slice("a.tif");
    const std::string too_long = text_file("long.txt", "a.tif\n" + std::string(1022, 'x') + "\n");
    const std::string too_long_at_end = text_file("end.txt", "a.tif\n" + std::string(1022, 'x'));
    const std::string blank = text_file("blank.txt", " \r\n\n\t\n");
    fs::create_directory(dir_ + "/empty");
    struct Case { std::string directory, name_file, message; };
    const std::vector<Case> cases = {
        {dir_, dir_ + "/absent.txt", dir_ + "/absent.txt : name file not open."},
        {dir_, dir_, dir_ + " : name file not open."},
        {dir_, too_long, too_long + " : too long line."},
        {dir_, too_long_at_end, too_long_at_end + " : too long line."},
        {dir_, blank, blank + " : no image file name."},
        {dir_, "- ", "  : no image file name."},
        {dir_, "-\t\r", "\t\r : no image file name."},
        {dir_ + "/absent", "-", dir_ + "/absent : directory not open."},
        {"", "--n", " : directory not open."},
        {dir_ + "/empty", "--r", dir_ + "/empty : no image file name."},
        {dir_, "-a.tif absent.tif", dir_ + "/absent.tif : file not found."},
    };
    // The anchors require the message to be the entire error output. It is used as a regular
    // expression, so its dots match any character.
    for (const Case& c : cases)
        EXPECT_EXIT(read_slice_list(c.directory, c.name_file), testing::ExitedWithCode(1),
                    "^" + c.message + "\n$")
            << c.name_file;
}

// The slices' headers are read before the option is judged, so a bad file is reported ahead of a
// bad option.
TEST_F(SliceListTest, UnknownOptionComesAfterTheHeaders) {
    slice("a.tif");
    fs::create_directory(dir_ + "/sub");
    text_file("notes.txt", "not a slice");
    for (const char* option : {"--", "--x", "--rx", "--n5", "---"}) {
        // Later rounds find the directory already there, which create_directory accepts without an
        // error.
        fs::create_directory(dir_ + "/only");
        write_tiff(dir_ + "/only/a.tif", 1, 1, 8, ImageRows(1, 1));
        // The message drops only the first dash: "--x" is reported as "-x".
        EXPECT_EXIT(read_slice_list(dir_ + "/only", option), testing::ExitedWithCode(1),
                    "^" + std::string(option + 1) + " : unknown sorting option.\n$");
    }
    // Anything else in the directory stops the listing at its header, whatever the option.
    EXPECT_EXIT(read_slice_list(dir_, "--"), testing::ExitedWithCode(1),
                "^" + dir_ + "/notes.txt : bad magic number.\n$");
    // In byte order "notes.txt" comes before the directory "only", so once it is gone the listing
    // stops at "only" instead.
    fs::remove(dir_ + "/notes.txt");
    EXPECT_EXIT(read_slice_list(dir_, "--"), testing::ExitedWithCode(1),
                "^" + dir_ + "/only : file not found.\n$");
}

TEST_F(SliceListTest, ProbesOfTheColourAndEightBitBuilds) {
    ColorMap map;
    // A 4-bit palette has 2^4 = 16 entries per colour.
    for (auto* table : {&map.red, &map.green, &map.blue}) table->assign(16, 0);
    write_tiff_palette(dir_ + "/p.tif", 3, 4, 4, map, ImageRows(3, 4));
    write_tiff_rgb(dir_ + "/r.tif", 5, 2, 8, ImageRows(5, 2), ImageRows(5, 2), ImageRows(5, 2));
    SliceList colour = read_slice_list(dir_, "-", SliceProbe::colour);
    EXPECT_EQ(colour.max_width, 5);
    EXPECT_EQ(colour.max_height, 4);
    EXPECT_EQ(colour.max_bits, 16);  // a palette slice counts 16 bits
    // The same palette slice counts its stored 4 bits here, not the 16 of the colour probe.
    EXPECT_EQ(read_slice_list(dir_, "-p.tif", SliceProbe::eight_bit).max_bits, 4);
    slice("deep.tif", 2, 2, 12);
    EXPECT_EXIT(read_slice_list(dir_, "-deep.tif", SliceProbe::eight_bit),
                testing::ExitedWithCode(1), "^" + dir_ + "/deep.tif : bad bits per sample.\n$");
    // A depth of 12 is refused by the eight-bit probe but accepted by this one.
    EXPECT_EQ(read_slice_list(dir_, "-deep.tif", SliceProbe::colour).max_bits, 12);
    // The grey probe reads an RGB header as grey: BitsPerSample of count 3 counts as 1 bit.
    EXPECT_EQ(read_slice_list(dir_, "-r.tif").max_bits, 1);
}

// A 3x2 slice read into a 4x3 image gains one zero at the end of each row and a zero row below.
TEST_F(SliceListTest, PaddedSliceReading) {
    ImageRows slice3x2(3, 2);
    for (size_t i = 0; i < slice3x2.size(); ++i) slice3x2.data()[i] = static_cast<uint16_t>(i + 1);
    write_tiff(dir_ + "/small.tif", 3, 2, 8, slice3x2);
    write_tiff(dir_ + "/wide.tif", 5, 2, 8, ImageRows(5, 2));
    SliceImage image = make_slice_image(4, 3);
    // Filling with 99 first proves that the padding is written on each read and not merely left
    // from a new image.
    std::fill(image.data(), image.data() + image.size(), 99);  // left over from a slice before
    read_slice_padded(dir_ + "/small.tif", image);
    EXPECT_EQ(image.samples(), (std::vector<uint16_t>{1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}));
    SliceImage exact = make_slice_image(3, 2);
    read_slice_padded(dir_ + "/small.tif", exact);
    EXPECT_EQ(exact.samples(), slice3x2.samples());
    // Padding only enlarges: a slice of width 5 does not fit into 4 columns and is refused, not
    // cropped.
    EXPECT_EXIT(read_slice_padded(dir_ + "/wide.tif", image), testing::ExitedWithCode(1),
                "^" + dir_ + "/wide.tif : bad image size.\n$");
}
