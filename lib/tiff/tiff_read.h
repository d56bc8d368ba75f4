// The grey TIFF readers: the first image of a TIFF file (either byte order, 1 to 16 bits per
// sample, one sample per pixel, uncompressed, LZW or PackBits strips, either fill order, with
// or without the horizontal-differencing predictor) as stored sample values. Every failure
// ends the program with "<path> : <message>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tiff/image_rows.h"

// Every argument after the path may be null; what is read depends on which are given:
// - width and height are read and checked unless width, height and rows are all null;
// - bits per sample unless bits and rows are both null;
// - the description (up to its first NUL; nothing when the file has none) when asked for;
// - without rows the call ends there (a header probe); with rows every tag is checked and the
//   pixels are decoded. Samples are the stored values: no photometric interpretation.
void read_tiff(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
               ImageRows* rows, std::optional<std::string>* description);

// read_tiff for the builds that hold 8-bit values: rows of bytes, 1 to 8 bits per sample (a
// deeper file stops with "bad bits per sample."); everything else as read_tiff.
void read_tiff8(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
                ImageRows8* rows, std::optional<std::string>* description);

// Reads the image as read_tiff does, decoding it straight into the top left corner of `image`
// (rows of image.width() samples; samples right of and below the file's image are left as
// they are) when it fits, and returns true; returns false, leaving `image` unchanged, when the
// file's image is wider or taller. Width and height receive the file's size when given.
bool read_tiff_into(const std::string& path, int32_t* width, int32_t* height,
                    ImageRows& image);

// The whole image, with its bits per sample when asked for.
inline ImageRows read_tiff_image(const std::string& path, int32_t* bits = nullptr,
                                 std::optional<std::string>* description = nullptr) {
    ImageRows rows;
    read_tiff(path, nullptr, nullptr, bits, &rows, description);
    return rows;
}
