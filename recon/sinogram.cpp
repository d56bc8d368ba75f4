/*
 * Reads a sinogram from one stream in stages: text header, length check, then binary values. Each
 * call continues from the position the last one left, so the header must be read first and its
 * size passed on.
 */
#include "sinogram.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "text/numbers.h"

std::optional<SinogramSize> read_sinogram_header(CamStream& in, int buffer_size) {
    // The minimum of 2 leaves fgets room for one character and its terminator.
    std::vector<char> line(size_t(buffer_size > 1 ? buffer_size : 2), '\0');
    if (!std::fgets(line.data(), static_cast<int>(line.size()), in.file())) return std::nullopt;
    const char* cursor = line.data();
    const std::optional<int32_t> width = scan_integer(cursor);
    if (!width) return std::nullopt;
    const std::optional<int32_t> count = scan_integer(cursor);
    if (!count || *width < 1 || *count < 1) return std::nullopt;
    return SinogramSize{*width, *count};
}

bool sinogram_data_fits(CamStream& in, const SinogramSize& size) {
    const int64_t left = in.bytes_left();
    // Dividing the bytes avoids the overflow that multiplying a huge claimed size by 8 could
    // cause.
    return left < 0 || uint64_t(left) / 8 >= size.values();
}

bool read_sinogram_data(CamStream& in, const SinogramSize& size, std::vector<double>& values) {
    const uint64_t total = size.values();
    const int64_t left = in.bytes_left();
    values.clear();
    if (left >= 0 && uint64_t(left) / 8 >= total) values.reserve(total);
    constexpr size_t kChunk = 1 << 16;
    std::vector<unsigned char> bytes(kChunk * 8);
    uint64_t done = 0;
    while (done < total) {
        const size_t want = size_t(std::min<uint64_t>(kChunk, total - done));
        const size_t got = in.read(bytes.data(), want * 8) / 8;
        for (size_t i = 0; i < got; ++i) {
            uint64_t bits = 0;
            // Building from the highest byte down gives the same value on hosts of either byte
            // order.
            for (int k = 7; k >= 0; --k) bits = bits << 8 | bytes[i * 8 + k];
            double v;
            std::memcpy(&v, &bits, sizeof v);
            values.push_back(v);
        }
        done += got;
        if (got < want) return false;
    }
    return true;
}
