// The output of the image arithmetic programs: real values quantised to BPS-bit samples with a
// given base and step, or with the values' own range, the range line printed on the standard
// output and stored as the image's description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output_scale.h"

// Ends with "bad BPS." unless 1 <= bits <= 16.
int32_t checked_output_bits(int64_t bits);

// Writes width x height `values` (row-major) to `path` at `bits` bits: with the given scale
// (given_output_scale, checked by the caller where its arguments are read), or
// base = smallest value, step = (largest - smallest) / (2^bits - 1) (warning when they are
// equal). Prints "smallest\tlargest\tbase\tstep" first.
void write_value_image(const std::string& path, int64_t width, int64_t height, int32_t bits,
                       const std::vector<double>& values, const std::optional<OutputScale>& given);
