// Trigons: the coloured and one-colour extractors on small stacks (faces merged by colour, not
// by value; the grey flag; padding of smaller slices), and the trigon-set readers on sets
// written here (inclusive bounds, record counts, the size file, the grey flag, messages).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "render/trigon_set.h"
#include "temp_dir_test.h"
#include "tiff/tiff_write.h"

namespace {

// Builds slice stacks and trigon files in a temporary directory, then checks what the extractors
// and readers make of them. For extraction, write_stack produces the slices and a table indexed by
// voxel value selects and colours them. For reading, record packs the stored bytes and write_set
// lays out the size file and all six lists under one base name, which the reader gets without
// suffix. Lists 0 and 1 hold the -x and +x faces. Sets that must be refused are read in a child
// process, so the exit does not end the test run.
class TrigonSetTest : public TempDirTest {
protected:
    // Writes slices of width x height 16-bit values, value(x, y, z) from `values` [z][y][x].
    std::vector<std::string> write_stack(int width, int height,
                                         const std::vector<std::vector<uint16_t>>& slices) {
        std::vector<std::string> paths;
        for (size_t z = 0; z < slices.size(); ++z) {
            ImageRows rows(width, height);
            // Each slice is a flat list, row after row, and must hold at least width * height
            // values.
            for (int i = 0; i < width * height; ++i) rows.data()[i] = slices[z][size_t(i)];
            paths.push_back(dir_ + "/s" + std::to_string(z) + ".tif");
            write_tiff(paths.back(), width, height, 16, rows);
        }
        return paths;
    }
    void write_file(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are on file
        // before a reader opens it.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    // A coloured record as stored.
    static std::string record(std::initializer_list<int> fields, int r, int g, int b) {
        std::string s;
        // Each field takes two bytes, low byte first. Seven fields make 14 bytes, and the three
        // colour bytes with a closing zero bring the record to 18.
        for (int f : fields) s += char(f & 0xFF), s += char(f >> 8);
        s += char(r), s += char(g), s += char(b), s += char(0);
        return s;
    }
    // A set "t" of size 4 x 3 x 2 whose list files hold `lists` (empty strings elsewhere).
    void write_set(const std::vector<std::string>& lists, const char* suffix = "_m",
                   const std::string& size_text = "4 3\n2\n") {
        write_file(std::string("t.no") + suffix, size_text);
        // Lists that were not given are still written, as empty files, because a set lacking one
        // of its files is refused.
        for (size_t i = 0; i < 6; ++i)
            write_file(std::string("t.") + kTrigonListTags[i] + suffix, i < lists.size() ? lists[i] : "");
    }
    std::string base() const { return dir_ + "/t"; }
};

// Tables with one entry for each 16-bit value. The state member must stay first, because the
// colour tables start as copies of its zeros; a value stays unselected until set() is called for
// it.
struct Colors {
    std::vector<uint8_t> state = std::vector<uint8_t>(65536), red = state, green = state,
                         blue = state;
    void set(int v, int r, int g, int b) {
        state[size_t(v)] = 1, red[size_t(v)] = uint8_t(r), green[size_t(v)] = uint8_t(g),
        blue[size_t(v)] = uint8_t(b);
    }
};

TEST_F(TrigonSetTest, ColoredFacesMergeByColourNotByValue) {
    const auto paths = write_stack(2, 1, {{5, 6}});
    struct Case {
        int r6, g6, b6;
        size_t per_list;
        bool grey;
    };
    // Voxels 5 and 6 lie side by side. With the same colour their long faces merge into one
    // rectangle of 2 triangles per list; with different colours each voxel keeps its own 2, which
    // makes 4. The second colour has unequal parts, so it also clears the grey flag.
    for (const Case& c : {Case{9, 9, 9, 2, true}, Case{10, 20, 30, 4, false}}) {
        Colors t;
        t.set(5, 9, 9, 9);
        t.set(6, c.r6, c.g6, c.b6);
        bool grey = true;
        TrigonSet lists;
        extract_trigons_color(paths, 2, 1, 1, t.state.data(), t.red.data(), t.green.data(),
                              t.blue.data(), &grey, lists);
        EXPECT_EQ(grey, c.grey);
        for (int list : {2, 3, 4, 5}) EXPECT_EQ(lists[size_t(list)].size(), c.per_list) << list;
        // The end faces belong to one voxel each, so merging cannot change their count.
        for (int list : {0, 1}) EXPECT_EQ(lists[size_t(list)].size(), 2u);
        // The -x face is that of voxel 5, at plane 0; the +x face that of voxel 6, at plane 2.
        EXPECT_EQ(lists[0][0].plane, 0);
        EXPECT_EQ(lists[1][0].plane, 2);
        EXPECT_EQ(lists[1][0].red, c.r6);
        EXPECT_EQ(lists[1][0].green, c.g6);
        EXPECT_EQ(lists[1][0].blue, c.b6);
    }
}

TEST_F(TrigonSetTest, ColoredPaddingIsValueZero) {
    // The second slice is narrower; with value 0 listed its padding belongs to the object.
    auto paths = write_stack(2, 1, {{7, 7}});
    ImageRows narrow(1, 1);
    narrow.at(0, 0) = 7;
    paths.push_back(dir_ + "/narrow.tif");
    write_tiff(paths.back(), 1, 1, 16, narrow);
    Colors t;
    t.set(7, 1, 2, 3);
    // Padding gets the colour of value 7, so its faces can merge with the rest. Were it left out,
    // the +x faces would lie on planes 1 and 2 and that list would hold 4 triangles.
    t.set(0, 1, 2, 3);
    bool grey = true;
    TrigonSet lists;
    extract_trigons_color(paths, 2, 1, 2, t.state.data(), t.red.data(), t.green.data(),
                          t.blue.data(), &grey, lists);
    // The colour 1, 2, 3 has unequal parts, so the flag must be cleared even though only one
    // colour occurs.
    EXPECT_FALSE(grey);
    for (const TrigonList& list : lists) EXPECT_EQ(list.size(), 2u);  // a 2 x 1 x 2 box
}

TEST_F(TrigonSetTest, BinaryTrigonsAreTheVoxelFacets) {
    const auto paths = write_stack(3, 2, {{1, 1, 0, 0, 1, 1}, {0, 1, 0, 0, 0, 0}});
    std::vector<uint8_t> selection(65536, 0);
    selection[1] = 1;
    BinaryTrigonSet trigons;
    FacetSet facets;
    extract_trigons_binary(paths, 3, 2, 2, selection.data(), trigons);
    extract_binary_facets(paths, 3, 2, 2, selection.data(), facets);
    for (size_t list = 0; list < 6; ++list) {
        // Equal sizes are asserted first because the loop below indexes both lists.
        ASSERT_EQ(trigons[list].size(), facets[list].size());
        // Without this, two empty lists would pass as equal.
        ASSERT_FALSE(trigons[list].empty());
        // Compares raw bytes, so the two record types must agree in layout as well as in values,
        // and the order of records must match.
        for (size_t i = 0; i < trigons[list].size(); ++i)
            EXPECT_EQ(0, std::memcmp(&trigons[list][i], &facets[list][i], sizeof(VoxelFacet)));
    }
}

TEST_F(TrigonSetTest, NothingSelectedStops) {
    const auto paths = write_stack(2, 1, {{5, 6}});
    // No value is set, so the state table is all zero; it also serves as the selection table of
    // the binary extractor.
    Colors t;
    bool grey = true;
    TrigonSet lists;
    EXPECT_EXIT(extract_trigons_color(paths, 2, 1, 1, t.state.data(), t.red.data(),
                                      t.green.data(), t.blue.data(), &grey, lists),
                testing::ExitedWithCode(1), "^no solid object.\n$");
    BinaryTrigonSet binary;
    EXPECT_EXIT(extract_trigons_binary(paths, 2, 1, 1, t.state.data(), binary),
                testing::ExitedWithCode(1), "^no solid object.\n$");
}

TEST_F(TrigonSetTest, ReadsASetWithInclusiveBounds) {
    // Bounds of the z lists: a <= 4, b <= 3, plane <= 2; of the x lists a <= 3, b <= 2, plane <= 4.
    write_set({record({3, 2, 0, 0, 3, 0, 4}, 7, 7, 7), "", "", "",
               record({4, 3, 0, 3, 4, 0, 2}, 7, 7, 7) + record({0, 0, 1, 0, 0, 1, 0}, 1, 1, 1)});
    TrigonSet lists;
    bool grey = true;
    const TrigonSetSize size = read_trigon_set(base(), lists, &grey);
    EXPECT_EQ(size.width, 4);
    EXPECT_EQ(size.height, 3);
    EXPECT_EQ(size.slices, 2);
    // Grey means equal red, green and blue within a record, not one colour for the whole set: 7,
    // 7, 7 and 1, 1, 1 both qualify.
    EXPECT_TRUE(grey);
    ASSERT_EQ(lists[4].size(), 2u);
    EXPECT_EQ(lists[4][0].a0, 4);
    // This b lies exactly on its bound of 3, which must be accepted.
    EXPECT_EQ(lists[4][0].b1, 3);
    EXPECT_EQ(lists[4][1].red, 1);
    EXPECT_EQ(lists[0].size(), 1u);
    EXPECT_TRUE(lists[5].empty());
}

TEST_F(TrigonSetTest, GreyFlagClearedByAnyListsRecord) {
    // The one record is in list 3 and the lists around it are empty, so the flag must not depend
    // on the first or last list alone.
    write_set({"", "", "", record({0, 0, 1, 0, 0, 1, 0}, 8, 8, 9)});
    TrigonSet lists;
    bool grey = true;
    read_trigon_set(base(), lists, &grey);
    EXPECT_FALSE(grey);
}

TEST_F(TrigonSetTest, BinarySetOf14ByteRecords) {
    // Cutting after 14 bytes drops the colour and leaves the seven 16-bit fields, the plane last.
    std::string rec = record({2, 1, 0, 0, 2, 0, 3}, 0, 0, 0).substr(0, 14);
    write_set({"", "", rec + rec}, "_s");
    BinaryTrigonSet lists;
    read_trigon_set(base(), lists);
    ASSERT_EQ(lists[2].size(), 2u);
    // Reading the second record shows that the reader advances by 14 bytes and not by 18.
    EXPECT_EQ(lists[2][1].plane, 3);
    EXPECT_EQ(lists[2][1].a0, 2);
}

TEST_F(TrigonSetTest, BadSetsStopWithTheFileName) {
    const std::string mz = dir_ + "/t.mz_m", no = dir_ + "/t.no_m";
    struct Case {
        std::vector<std::string> lists;
        std::string size_text, message;
    };
    // The first two sets have valid empty lists, so only the size text can stop them: a zero
    // height, then a missing slice count. In the third, 35 bytes are one short of two 18-byte
    // records. The last two go one past a bound, with a = 5 over 4 and plane 3 over 2.
    const std::vector<Case> cases = {
        {{}, "4 0 2", no + " : bad image size."},
        {{}, "4 3", no + " : bad image size."},
        {{"", "", "", "", std::string(35, '\0')}, "4 3 2", mz + " : bad number of trigons."},
        {{"", "", "", "", record({5, 0, 0, 0, 0, 0, 0}, 0, 0, 0)}, "4 3 2", mz + " : bad trigon data."},
        {{"", "", "", "", record({0, 0, 0, 0, 0, 0, 3}, 0, 0, 0)}, "4 3 2", mz + " : bad trigon data."},
    };
    for (const Case& c : cases) {
        // Rewrites every file of the set, so nothing of the previous case is left over.
        write_set(c.lists, "_m", c.size_text);
        TrigonSet lists;
        bool grey = true;
        EXPECT_EXIT(read_trigon_set(base(), lists, &grey), testing::ExitedWithCode(1),
                    "^" + c.message + "\n$")
            << c.message;
    }
    write_set({});
    // The rest of the set is valid, so the removed list is the only reason to stop.
    std::remove((dir_ + "/t.pz_m").c_str());
    TrigonSet lists;
    EXPECT_EXIT(read_trigon_set(base(), lists, nullptr), testing::ExitedWithCode(1),
                "^" + dir_ + "/t.pz_m : temporary file not found.\n$");
}

}  // namespace
