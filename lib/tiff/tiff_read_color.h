// The colour TIFF readers, of the same family as read_tiff (first image only, the same tags,
// strips, messages "<path> : <message>" and header-only calls):
// - read_tiff_cmap: the grey or palette-index image as stored, with its colour map, or a grey
//   ramp standing in for one;
// - read_tiff_rgb: any grey, RGB or palette image as three 16-bit colour planes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tiff/color_map.h"
#include "tiff/image_rows.h"

// A ramp of n colour-map entries (n at least 2) for PhotometricInterpretation 1 (0 up to
// 65535: entry i = floor(i * s + 0.5)) or 0 (65535 down to 0: floor(65535.5 - i * s)), with
// s = 65535 / (n - 1) in double precision. "no allocatable memory for colormap." when it
// cannot be had.
std::vector<uint16_t> make_colormap(uint64_t n, uint32_t photometric);

// read_tiff that also gives the colour map; every out-pointer may be null.
// - Width and height are read unless width, height and rows are all null; bits per sample
//   (1 to 16) unless bits, the three channels and rows are all null.
// - When a channel or the rows are asked for, PhotometricInterpretation must be 0, 1 or 3
//   ("bad photometric interpretation."). Each asked-for channel receives 2^bits entries: the
//   file's ColorMap for 3 ("colormap not found." without a SHORT tag 320, "bad number of
//   colormap." unless its count is 3 * 2^bits), the ramp of make_colormap for 0 and 1.
// - With rows the pixels are read as by read_tiff: stored values, indices for palettes.
void read_tiff_cmap(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
                    std::vector<uint16_t>* red, std::vector<uint16_t>* green,
                    std::vector<uint16_t>* blue, ImageRows* rows,
                    std::optional<std::string>* description);

// The same with the three channels as one ColorMap (null: no channel asked for).
void read_tiff_cmap(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
                    ColorMap* map, ImageRows* rows, std::optional<std::string>* description);

// Reads a grey (PhotometricInterpretation 0 or 1), RGB (2, chunky, three equal depths) or
// palette (3) image as colour planes of 16-bit values; every out-pointer may be null and only
// the planes asked for are made.
// - Width and height are read unless width, height and all planes are null; the depth checks
//   (photometric up to 3, samples per pixel 3 for RGB and 1 otherwise, 1 to 32 bits, a palette
//   at most 16 bits) unless bits and all planes are null. `bits` receives the depth of the
//   returned values: 16 for palette images, else the file's depth but at most 16.
// - Grey images give the value in every plane; WhiteIsZero is inverted (2^bits - 1 - v);
//   samples of more than 16 bits are scaled to 0..65535 (v * 65535 / (2^bits - 1) + 0.5,
//   WhiteIsZero 65535.5 - v * 65535 / (2^bits - 1), truncated); palette images give the
//   16-bit colour-map entries of each index. Predictor 2 is undone per channel.
// - Besides the messages of read_tiff: "colormap not found.", "bad number of colormap.",
//   "no allocatable memory for colormap.", "no allocatable memory for line.".
void read_tiff_rgb(const std::string& path, int32_t* width, int32_t* height, int32_t* bits,
                   ImageRows* red, ImageRows* green, ImageRows* blue,
                   std::optional<std::string>* description);
