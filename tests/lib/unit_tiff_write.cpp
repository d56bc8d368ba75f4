/*
 * Checks the TIFF writers byte by byte as well as by reading files back. Each test writes a file,
 * loads its bytes, and lets parse_ifd turn the directory into a map from tag number to entry. An
 * entry's value is either the datum itself or, when the data exceed four bytes, the file offset
 * where they lie, and the expected offsets depend on that difference. Refused arguments end the
 * process, so they run as exit tests.
 */
#include <gtest/gtest.h>

#include <random>

#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"
#include "tiff_test_util.h"

namespace {

ImageRows filled(int32_t w, int32_t h, uint16_t value) { return ImageRows(w, h, value); }

// Works for files with a single strip only: there entries 273 and 279 hold the strip's offset and
// byte count directly, while with more strips they point to arrays.
std::vector<uint8_t> strip_of(const std::vector<uint8_t>& b, const std::map<uint32_t, Entry>& e) {
    uint32_t at = e.at(273).value, count = e.at(279).value;
    return std::vector<uint8_t>(b.begin() + at, b.begin() + at + count);
}

}  // namespace

TEST(WriteTiff, OnePixelFileLayout) {
    std::string path = temp_path("one.tif");
    write_tiff(path, 1, 1, 8, filled(1, 1, 65));
    auto b = file_bytes(path);
    // 8 bytes of header, 4 of strip data, 2 for the entry count, 10 entries of 12 bytes and 4 for
    // the next-directory offset make 138. ASSERT, because the slice below needs at least 12 bytes.
    ASSERT_EQ(b.size(), 138u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 12),
              (std::vector<uint8_t>{'I', 'I', 42, 0, 12, 0, 0, 0, 0x80, 0x10, 0x60, 0x20}));
    auto e = parse_ifd(b);
    EXPECT_EQ(e.size(), 10u);
    EXPECT_EQ(e.at(256).type, 3u);
    EXPECT_EQ(e.at(259).value, 5u);
    EXPECT_EQ(e.at(262).value, 1u);
    EXPECT_EQ(e.at(273).value, 8u);
    EXPECT_EQ(e.at(278).value, 8192u);
    EXPECT_EQ(e.at(279).value, 4u);
}

// A run of equal samples makes the encoder use a string it has only just added to its table, a
// code the decoder must work out before it has stored it.
TEST(WriteTiff, RepeatedBytesUseTheNewCode) {
    std::string path = temp_path("repeat.tif");
    write_tiff(path, 4, 1, 8, filled(4, 1, 0x41));
    auto b = file_bytes(path);
    EXPECT_EQ(strip_of(b, parse_ifd(b)), (std::vector<uint8_t>{0x80, 0x10, 0x60, 0x44, 0x18, 0x08}));
}

// The count includes the closing zero byte. Up to three characters therefore fit into the entry's
// four-byte field, and the strip starts right after the 8-byte header. "abcd" needs 5 bytes,
// padded to 6, which moves the strip to 14; "abcdefgh" needs 9, padded to 10, which moves it to
// 18.
TEST(WriteTiff, DescriptionPlacement) {
    struct Case { std::string text; bool inline_field; uint32_t data_at; };
    for (const Case& c : {Case{"abc", true, 8}, Case{"abcd", false, 14}, Case{"", true, 8},
                          Case{"abcdefgh", false, 18}}) {
        std::string path = temp_path("description.tif");
        write_tiff(path, 3, 2, 8, filled(3, 2, 7), c.text);
        auto b = file_bytes(path);
        auto e = parse_ifd(b);
        // An empty description is still stored and read back as present, unlike one that was not
        // given, tested at the end.
        EXPECT_EQ(e.size(), 11u) << c.text;
        EXPECT_EQ(e.at(270).count, c.text.size() + 1) << c.text;
        EXPECT_EQ(e.at(273).value, c.data_at) << c.text;
        // field is the position of the entry's own value bytes in the file; value is the offset
        // stored in them.
        size_t at = c.inline_field ? e.at(270).field : e.at(270).value;
        EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + c.text.size()), c.text);
        EXPECT_EQ(b[at + c.text.size()], 0);
        if (c.inline_field) {
            // The bytes of the field after a short text must be zero.
            for (size_t i = c.text.size(); i < 4; ++i) EXPECT_EQ(b[at + i], 0);
        }
        std::optional<std::string> back;
        read_tiff(path, nullptr, nullptr, nullptr, nullptr, &back);
        EXPECT_EQ(back, c.text);
    }
    std::string path = temp_path("no_description.tif");
    write_tiff(path, 3, 2, 8, filled(3, 2, 7));
    auto e = parse_ifd(file_bytes(path));
    EXPECT_EQ(e.count(270), 0u);
}

// 65535 is the largest value a 16-bit entry (type 3) can hold, so 65536 needs the 32-bit type 4.
// The height of 1 keeps the short type: the choice is made per entry.
TEST(WriteTiff, SizeEntriesSwitchToLongAbove65535) {
    for (int32_t w : {65535, 65536}) {
        std::string path = temp_path("wide.tif");
        write_tiff(path, w, 1, 1, filled(w, 1, 0));
        auto e = parse_ifd(file_bytes(path));
        EXPECT_EQ(e.at(256).type, w > 65535 ? 4u : 3u);
        EXPECT_EQ(e.at(256).value, uint32_t(w));
        EXPECT_EQ(e.at(257).type, 3u);
    }
}

// A strip takes as many whole rows as fit into 8192 bytes, but at least one. Rows of 100 bytes
// give 81; 4096 bytes give 2, so 5 rows need 3 strips; 4097 bytes give 1. Ten 1-bit pixels occupy
// 2 bytes, hence 4096 rows.
TEST(WriteTiff, RowsPerStripFollowsTheRowBytes) {
    struct Case { int32_t w, h, bits; uint32_t rows_per_strip, strips; };
    for (const Case& c : {Case{100, 10, 8, 81, 1}, Case{4096, 5, 8, 2, 3}, Case{4097, 3, 8, 1, 3},
                          Case{8192, 2, 8, 1, 2}, Case{4096, 3, 16, 1, 3}, Case{10, 3, 1, 4096, 1}}) {
        std::string path = temp_path("strips.tif");
        ImageRows rows(c.w, c.h);
        // Keeps the samples within the depth, since the writer masks larger values and the
        // read-back would differ.
        for (size_t i = 0; i < rows.size(); ++i) rows.data()[i] = (i * 7) % (c.bits == 1 ? 2 : 200);
        write_tiff(path, c.w, c.h, c.bits, rows);
        auto b = file_bytes(path);
        auto e = parse_ifd(b);
        EXPECT_EQ(e.at(278).value, c.rows_per_strip) << c.w;
        EXPECT_EQ(e.at(273).count, c.strips) << c.w;
        // Only with several strips do the two entries point to arrays that can be walked.
        if (c.strips > 1) {
            uint32_t offsets = e.at(273).value, counts = e.at(279).value;
            // The byte counts follow the offsets directly, at 4 bytes per strip.
            EXPECT_EQ(counts, offsets + 4 * c.strips);
            for (uint32_t s = 0; s < c.strips; ++s) {
                uint32_t at = le32(b, offsets + 4 * s), count = le32(b, counts + 4 * s);
                EXPECT_EQ(at % 2, 0u);
                EXPECT_EQ(b[at], 0x80) << "every strip starts with a clear code";
                // The extra zero byte lets the next part start at an even offset; it is not
                // included in the strip's count.
                if (count % 2) {
                    EXPECT_EQ(b[at + count], 0) << "odd strips are padded";
                }
            }
        }
        EXPECT_EQ(le32(b, 4) % 2, 0u) << "the IFD starts at an even offset";
        EXPECT_EQ(e.at(262).value, c.bits == 1 ? 0u : 1u);
        EXPECT_EQ(read_tiff_image(path).samples(), rows.samples());
    }
}

// Ten pixels need two bytes, with 6 bits of padding. Pixels 0 and 2 fall into the first byte and 9
// into the second, so a wrong bit order or row length shows up.
TEST(WriteTiff, OneBitRowsArePackedAndPadded) {
    std::string path = temp_path("bits.tif");
    ImageRows rows(10, 1);
    for (int x : {0, 2, 9}) rows.at(x, 0) = 1;
    write_tiff(path, 10, 1, 1, rows);
    EXPECT_EQ(read_tiff_image(path).samples(), rows.samples());
}

TEST(WriteTiff, FullTableRestartsWithAClearCode) {
    // 8192 random bytes need far more than 3836 strings; the result must still decode.
    std::mt19937 random(5);
    ImageRows rows(8192, 3);
    for (size_t i = 0; i < rows.size(); ++i) rows.data()[i] = random() & 0xFF;
    std::string path = temp_path("full_table.tif");
    write_tiff(path, 8192, 3, 8, rows);
    EXPECT_EQ(read_tiff_image(path).samples(), rows.samples());
}

// 0x1FF has nine bits set: stored at 8 bits it becomes 0xFF and at 4 bits 0xF. Excess bits are cut
// off, not clamped or refused.
TEST(WriteTiff, SamplesAreMaskedToTheirBits) {
    ImageRows rows(5, 2, 0x1FF);
    std::string path = temp_path("masked.tif");
    write_tiff(path, 5, 2, 8, rows);
    EXPECT_EQ(read_tiff_image(path).samples(), std::vector<uint16_t>(10, 0xFF));
    write_tiff(path, 5, 2, 4, rows);
    EXPECT_EQ(read_tiff_image(path).samples(), std::vector<uint16_t>(10, 0xF));
}

TEST(WriteTiff, PaletteAndRgbLayouts) {
    ColorMap map;
    for (int i = 0; i < 16; ++i) {
        map.red.push_back(i * 4096);
        map.green.push_back(65535 - i);
        map.blue.push_back(i);
    }
    std::string path = temp_path("palette.tif");
    write_tiff_palette(path, 3, 2, 4, map, filled(3, 2, 9), std::string("map"));
    auto b = file_bytes(path);
    auto e = parse_ifd(b);
    // The ten basic entries plus the description and the colour map.
    EXPECT_EQ(e.size(), 12u);
    EXPECT_EQ(e.at(262).value, 3u);
    EXPECT_EQ(e.at(320).count, 48u);
    // The map holds all red values, then all green, then all blue, 16 each. Index 15 is thus the
    // last red, 15 * 4096, and index 16 the first green, 65535.
    EXPECT_EQ(le16(b, e.at(320).value + 2 * 15), 15u * 4096);
    EXPECT_EQ(le16(b, e.at(320).value + 2 * 16), 65535u);

    path = temp_path("rgb.tif");
    write_tiff_rgb(path, 3, 2, 16, filled(3, 2, 1), filled(3, 2, 2), filled(3, 2, 3));
    b = file_bytes(path);
    e = parse_ifd(b);
    EXPECT_EQ(e.size(), 10u);
    EXPECT_EQ(e.at(258).count, 3u);
    // Three 16-bit values take 6 bytes, too many for the entry, so its value is an offset to them.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(le16(b, e.at(258).value + 2 * i), 16u);
    EXPECT_EQ(e.at(262).value, 2u);
    EXPECT_EQ(e.at(277).value, 3u);
}

// Messages about arguments name the file just as those about storing do. The palette call reports
// the depth of 17 even though its map is empty.
TEST(WriteTiff, RefusesArgumentsNoFileCanHold) {
    ImageRows rows(1, 1);
    EXPECT_EXIT(write_tiff(temp_path("z.tif"), 1, 1, 0, rows), testing::ExitedWithCode(1),
                "z.tif : bad bits per sample.\n$");
    EXPECT_EXIT(write_tiff(temp_path("z.tif"), 0, 1, 8, rows), testing::ExitedWithCode(1),
                "z.tif : bad image size.\n$");
    ColorMap map;
    EXPECT_EXIT(write_tiff_palette(temp_path("z.tif"), 1, 1, 17, map, rows),
                testing::ExitedWithCode(1), "z.tif : bad bits per sample.\n$");
    EXPECT_EXIT(write_tiff("/dev/full", 1, 1, 8, rows), testing::ExitedWithCode(1),
                "^/dev/full : file not stored.\n$");
    EXPECT_EXIT(write_tiff("/no/such/dir/a.tif", 1, 1, 8, rows), testing::ExitedWithCode(1),
                "^/no/such/dir/a.tif : file not stored.\n$");
}

TEST(WriteTiffUncompressed, Layouts) {
    ImageRows8 grey(3, 3, 5);
    std::string path = temp_path("raw.tif");
    write_tiff_uncompressed_u8(path, 3, 3, 8, grey);
    auto b = file_bytes(path);
    // 8 header bytes, 9 samples and a directory of 2 + 10 * 12 + 4 = 126 bytes. The directory
    // follows the samples directly, at 17.
    ASSERT_EQ(b.size(), 143u);
    EXPECT_EQ(le32(b, 4), 17u);
    auto e = parse_ifd(b);
    EXPECT_EQ(e.size(), 10u);
    EXPECT_EQ(e.at(256).type, 4u);
    EXPECT_EQ(e.at(273).value, 8u);
    EXPECT_EQ(e.at(278).value, 3u);
    EXPECT_EQ(e.at(279).value, 9u);
    for (int i = 8; i < 17; ++i) EXPECT_EQ(b[i], 5);

    write_tiff_uncompressed_u8(path, 3, 3, 8, grey, std::string("0123456789"));
    b = file_bytes(path);
    // The description adds a 12-byte entry and 11 bytes of text with its closing zero. The
    // directory ends at 17 + 138 = 155, where the text begins.
    ASSERT_EQ(b.size(), 166u);
    e = parse_ifd(b);
    EXPECT_EQ(e.size(), 11u);
    EXPECT_EQ(e.at(270).value, 155u);
    // The length of 11 takes the literal's closing zero into the expected string.
    EXPECT_EQ(std::string(b.begin() + 155, b.end()), std::string("0123456789", 11));

    write_tiff_uncompressed_u8(path, 3, 3, 8, grey, std::string("abc"));
    b = file_bytes(path);
    EXPECT_EQ(parse_ifd(b).at(270).count, 4u);
    // "abc" and its zero fit into the entry, so the file grows by those 12 bytes alone.
    EXPECT_EQ(b.size(), 143u + 12);

    ImageRows r(2, 1, 0x0102), g(2, 1, 0x0304), bl(2, 1, 0x0506);
    write_tiff_uncompressed_rgb(path, 2, 1, 16, r, g, bl);
    b = file_bytes(path);
    e = parse_ifd(b);
    EXPECT_EQ(e.at(279).value, 12u);
    EXPECT_EQ(e.at(258).count, 1u);
    EXPECT_EQ(e.at(258).value, 16u);
    // Samples are interleaved by pixel, red, green, blue, each with its low byte first: 0x0102 is
    // stored as 2, 1.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 14),
              (std::vector<uint8_t>{2, 1, 4, 3, 6, 5}));

    // Eight-bit samples may be stored at 16 bits; the value 5 stays 5 and is not scaled.
    write_tiff_uncompressed_u8(path, 3, 3, 16, grey);
    b = file_bytes(path);
    EXPECT_EQ(le16(b, 8), 5u);
    EXPECT_EQ(read_tiff_image(path).samples(), std::vector<uint16_t>(9, 5));

    EXPECT_EXIT(write_tiff_uncompressed(temp_path("twelve.tif"), 3, 3, 12, ImageRows(3, 3)),
                testing::ExitedWithCode(1), "twelve.tif : bad bits per sample.\n$");
    // The refusal must not leave a file behind.
    EXPECT_FALSE(std::ifstream(temp_path("twelve.tif")).good());
}
