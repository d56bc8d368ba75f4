/*
 * Runs the GIF writers into memory to compare exact bytes, and into failing streams to see where
 * an error comes out. The checked writers end the program at the write that fails, while the
 * unchecked ones carry on and the failure appears when the OutputFile is committed. A number too
 * large for its 16-bit field ends the program in both kinds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gif/gif_frame.h"
#include "gif/gif_write.h"
#include "platform/output_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes a writer puts on a stream.
Bytes written(const std::function<void(std::FILE*)>& write) {
    // open_memstream sets the pointer and size when the stream is flushed or closed, so fclose
    // must come before the copy. The buffer then belongs to the caller and is released with free.
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    write(file);
    std::fclose(file);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// An unbuffered stream on /dev/full: its first write fails.
std::FILE* full_device() {
    std::FILE* file = std::fopen("/dev/full", "wb");
    // With a buffer the bytes would be accepted at first, and the error would show only at a later
    // flush.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

Bytes prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

}  // namespace

TEST(GifWrite, HeaderWithAndWithoutTable) {
    GifColorTable table;
    for (int i = 0; i < 256; ++i) table.red[i] = uint8_t(i), table.blue[i] = uint8_t(255 - i);
    for (auto* header : {write_gif_header, write_gif_header_checked}) {
        // The width 300 is 0x012C, stored low byte first as 2C 01. The top bit of the flags byte
        // tells whether a table follows: 0x77 without, 0xF7 with.
        EXPECT_EQ(written([&](std::FILE* f) { header(f, 300, 2, nullptr); }),
                  (Bytes{'G', 'I', 'F', '8', '7', 'a', 0x2C, 0x01, 2, 0, 0x77, 0, 0}));
        Bytes with = written([&](std::FILE* f) { header(f, 1, 65535, &table); });
        // 13 header bytes and 256 entries of 3 bytes make 781.
        ASSERT_EQ(with.size(), 781u);
        EXPECT_EQ(prefix(with, 13),
                  (Bytes{'G', 'I', 'F', '8', '7', 'a', 1, 0, 255, 255, 0xF7, 0, 0}));
        // Entry 200 starts 600 bytes into the table: red 200, green left at 0, blue 255 - 200 =
        // 55.
        EXPECT_EQ(prefix(Bytes(with.begin() + 13 + 3 * 200, with.end()), 3), (Bytes{200, 0, 55}));
    }
}

TEST(GifWrite, OnePixelImage) {
    ImageRows8 rows(1, 1, 5);
    // The four data bytes hold three 9-bit codes, lowest bit first: clear (256), the pixel 5, end
    // (257). Bit 8 of the first code is the low bit of the second byte, and 5 shifted by one adds
    // 0x0A, which gives 0x0B.
    const Bytes expected{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x07, 8, 4, 0x00, 0x0B, 0x04, 0x04, 0};
    EXPECT_EQ(written([&](std::FILE* f) { write_gif_image(f, 0, 0, nullptr, rows); }), expected);
    EXPECT_EQ(written([&](std::FILE* f) { write_gif_image_checked(f, 0, 0, nullptr, rows); }),
              expected);
}

TEST(GifWrite, CheckedWritesStopTheProgram) {
    ImageRows8 rows(2, 2, 1);
    EXPECT_EXIT(write_gif_header_checked(full_device(), 1, 1, nullptr), testing::ExitedWithCode(1),
                "^bytes write error.\n$");
    EXPECT_EXIT(write_gif_image_checked(full_device(), 0, 0, nullptr, rows),
                testing::ExitedWithCode(1), "^byte write error.\n$");
    EXPECT_EXIT(write_gif_image_rgb_checked(full_device(), 0, 0, rows, rows, rows),
                testing::ExitedWithCode(1), "^byte write error.\n$");
    // The temporary file accepts writes, so this failure comes from the width: 70000 is above
    // 65535.
    ImageRows8 wide(70000, 1);
    EXPECT_EXIT(write_gif_image_checked(std::tmpfile(), 0, 0, nullptr, wide),
                testing::ExitedWithCode(1), "^byte write error.\n$");
}

TEST(GifWrite, UncheckedWritesFailWhenTheFileIsClosed) {
    ImageRows8 rows(64, 64);
    for (int32_t i = 0; i < 64 * 64; ++i) rows.data()[i] = uint8_t(i * 37 % 251);
    // The pattern is anchored at both ends, so the calls before commit must print nothing about
    // the full device.
    EXPECT_EXIT(
        {
            OutputFile out("/dev/full");
            write_gif_header(out.stream(), 64, 64, nullptr);
            write_gif_image(out.stream(), 0, 0, nullptr, rows);
            write_gif_image_lut(out.stream(), 0, 0, rows, rows, rows);
            close_gif_lut(out.stream());
            out.commit();
        },
        testing::ExitedWithCode(1), "^/dev/full : file not stored.\n$");
    // Fields that do not fit 16 bits are refused by the unchecked writers too.
    ImageRows8 one(1, 1);
    EXPECT_EXIT(write_gif_image_lut(std::tmpfile(), 65536, 0, one, one, one),
                testing::ExitedWithCode(1), "^byte write error.\n$");
    EXPECT_EXIT(write_gif_header(std::tmpfile(), -1, 0, nullptr), testing::ExitedWithCode(1),
                "^byte write error.\n$");
}

TEST(GifFrame, CloseWithoutFramesWritesOnlyTheTrailer) {
    EXPECT_EQ(written([](std::FILE* f) { close_gif_lut(f); }), Bytes{0x3B});
    EXPECT_EQ(written([](std::FILE* f) { write_gif_trailer(f); }), Bytes{0x3B});
}
