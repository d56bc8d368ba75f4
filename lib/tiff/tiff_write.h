// The TIFF writers. The LZW writers store one little-endian file whose strips (at most 8192
// bytes of row data each, unless one row is longer) are compressed with TIFF LZW; the
// uncompressed writers store all pixels in one strip, for frames and depth buffers.
// A description is stored up to its first NUL byte, with a NUL after it. Every failure ends
// the program: "<path> : file not stored." when the file cannot be written completely,
// "<path> : bad bits per sample." or "<path> : bad image size." for arguments no file can hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tiff/color_map.h"
#include "tiff/image_rows.h"

using Description = std::optional<std::string>;

// Grey image, 1 to 32 bits per sample (photometric 1, or 0 when bits is 1). Samples are masked
// to their low `bits` bits.
void write_tiff(const std::string& path, int32_t width, int32_t height, int32_t bits,
                const ImageRows& rows, const Description& description = std::nullopt);

// Palette image, 1 to 16 bits per sample; the map has 2^bits entries per table.
void write_tiff_palette(const std::string& path, int32_t width, int32_t height, int32_t bits,
                        const ColorMap& map, const ImageRows& rows,
                        const Description& description = std::nullopt);

// RGB image from three planes of the same size, stored chunky, 1 to 32 bits per sample.
void write_tiff_rgb(const std::string& path, int32_t width, int32_t height, int32_t bits,
                    const ImageRows& red, const ImageRows& green, const ImageRows& blue,
                    const Description& description = std::nullopt);

// write_tiff and write_tiff_rgb, without a description, of an image whose rows each stand for
// `repeat` rows of the file: file row r is row r / repeat of the planes, which hold
// height / repeat rows of width samples (else "bad image size."). For enlargements that
// repeat rows without holding the copies.
void write_tiff_repeated(const std::string& path, int32_t width, int32_t height, int32_t bits,
                         const ImageRows& rows, int32_t repeat);
void write_tiff_rgb_repeated(const std::string& path, int32_t width, int32_t height,
                             int32_t bits, const ImageRows& red, const ImageRows& green,
                             const ImageRows& blue, int32_t repeat);

// Uncompressed single-strip writers: 8, 16 or 32 bits per sample only.
void write_tiff_uncompressed(const std::string& path, int32_t width, int32_t height,
                             int32_t bits, const ImageRows& rows,
                             const Description& description = std::nullopt);
void write_tiff_uncompressed_rgb(const std::string& path, int32_t width, int32_t height,
                                 int32_t bits, const ImageRows& red, const ImageRows& green,
                                 const ImageRows& blue,
                                 const Description& description = std::nullopt);
void write_tiff_uncompressed_u8(const std::string& path, int32_t width, int32_t height,
                                int32_t bits, const ImageRows8& rows,
                                const Description& description = std::nullopt);
void write_tiff_uncompressed_rgb_u8(const std::string& path, int32_t width, int32_t height,
                                    int32_t bits, const ImageRows8& red,
                                    const ImageRows8& green, const ImageRows8& blue,
                                    const Description& description = std::nullopt);
