/*
 * Checks that output reaches its target only on commit, and that directories are listed in a fixed
 * order. OutputFile is constructed, written and then committed; without the commit its destruction
 * discards the data.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/directory.h"
#include "platform/output_file.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Removes what an earlier run left, since the tests count directory entries.
std::string fresh_dir(const char* name) {
    std::string dir = testing::TempDir() + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

TEST(OutputFile, ReplacesTheTargetOnlyAtCommit) {
    std::string dir = fresh_dir("output_commit");
    std::string path = dir + "/slice.tif";
    std::ofstream(path) << "input";
    {
        // The inner scope destroys the object before the checks, so its cleanup is covered too.
        OutputFile out(path);
        out.write("new", 3);
        EXPECT_EQ(read_text(path), "input");  // the input is still readable while writing
        out.commit();
    }
    EXPECT_EQ(read_text(path), "new");
    // A single entry means no temporary file remains beside the target.
    EXPECT_EQ(list_directory(dir)->size(), 1u);
}

TEST(OutputFile, LeavesNothingWhenNotCommitted) {
    std::string dir = fresh_dir("output_abandon");
    { OutputFile out(dir + "/a.tif"); out.write("x", 1); }
    EXPECT_TRUE(list_directory(dir)->empty());
}

TEST(OutputFile, FailsWithItsMessage) {
    EXPECT_EXIT({ OutputFile out("/nonexistent-dir/x.tif"); }, testing::ExitedWithCode(1),
                "^/nonexistent-dir/x.tif : file not stored.\n$");
    // On Linux, writes to /dev/full fail for lack of space. The given message replaces the default
    // one, so no path precedes it.
    EXPECT_EXIT(
        {
            OutputFile out("/dev/full", "file not stored.");
            std::string block(1 << 16, 'x');
            out.write(block.data(), block.size());
            out.commit();
        },
        testing::ExitedWithCode(1), "^file not stored.\n$");
}

TEST(Directory, ListsSortedByBytesWithoutDotEntries) {
    std::string dir = fresh_dir("listing");
    for (const char* name : {"b.tif", "a.tif", "B.tif", "\xc3\xa9.tif", "10.tif", "9.tif"})
        std::ofstream(dir + "/" + name) << "";
    // Bytes compare unsigned: digits, capitals, small letters, then the UTF-8 name; "10" precedes
    // "9".
    std::vector<std::string> expected{"10.tif", "9.tif", "B.tif", "a.tif", "b.tif", "\xc3\xa9.tif"};
    EXPECT_EQ(*list_directory(dir), expected);
    EXPECT_FALSE(list_directory(dir + "/missing").has_value());
    EXPECT_EQ(join_path("d", "n"), "d/n");
    EXPECT_EQ(join_path("d/", "n"), "d/n");
}
