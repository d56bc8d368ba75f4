// vol_block_stats: divides a slice stack into blocks of Bx x By x Bz voxels (the last block
// along each axis holding what remains) and prints, block by block, its position, its voxel
// count and the mean and standard deviation of its values, or the value of a one-voxel block.
//
// The stack is read slice by slice and sums are kept for one layer of blocks only. The sums
// are exact integers (64 bits for the values, 128 bits for their squares), so a block of any
// size loses nothing before the mean and deviation are formed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "error/error.h"
#include "lenient_number.h"
#include "lists/slice_list.h"

namespace {

constexpr const char* kUsage =
    "usage : vol_block_stats directory nameFile Bxyz\n"
    "        vol_block_stats directory nameFile Bx By Bz";

struct Options {
    std::string directory;
    std::string name_file;
    int64_t block[3];
};

Options parse_command_line(int argc, char** argv) {
    if (argc != 4 && argc != 6) fatal_error(kUsage);
    Options options{argv[1], argv[2], {}};
    for (int a = 0; a < 3; ++a) {
        options.block[a] = lenient_int(argv[argc == 4 ? 3 : 3 + a]);
        if (options.block[a] < 1) fatal_error("bad block size.");
    }
    return options;
}

// One layer of blocks: per block the sum of the values and of their squares.
struct Layer {
    int64_t columns = 0, rows = 0;
    std::vector<uint64_t> sum;
    std::vector<unsigned __int128> square_sum;

    void clear() {
        std::fill(sum.begin(), sum.end(), 0);
        std::fill(square_sum.begin(), square_sum.end(), 0);
    }
};

// Prints the blocks of layer bz, `depth` slices deep, row by row.
void print_layer(const Layer& layer, const int64_t size[3], const int64_t block[3], int64_t bz,
                 int64_t depth) {
    for (int64_t by = 0; by < layer.rows; ++by) {
        const int64_t height = std::min(block[1], size[1] - by * block[1]);
        for (int64_t bx = 0; bx < layer.columns; ++bx) {
            const int64_t width = std::min(block[0], size[0] - bx * block[0]);
            const size_t at = size_t(by * layer.columns + bx);
            const int64_t count = width * height * depth;
            std::printf("%d\t%d\t%d\t", int(bx), int(by), int(bz));
            if (count >= 2) {
                const double c = double(count);
                const double sum = double(layer.sum[at]);
                const double squares = double(layer.square_sum[at]);
                std::printf("%lld\t%lf\t%lf\n", (long long)count, sum / c,
                            std::sqrt(std::fabs(squares - sum * sum / c) / c));
            } else {
                std::printf("%d\n", int(layer.sum[at]));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_command_line(argc, argv);
    const SliceList list = read_slice_list(options.directory, options.name_file);
    const int64_t size[3] = {list.max_width, list.max_height, int64_t(list.count())};
    const int64_t* block = options.block;

    SliceImage image = make_slice_image(list.max_width, list.max_height);
    Layer layer;
    layer.columns = (size[0] - 1) / block[0] + 1;
    layer.rows = (size[1] - 1) / block[1] + 1;
    std::vector<uint32_t> column_block(static_cast<size_t>(size[0]));
    try {
        const size_t blocks = size_t(layer.columns * layer.rows);
        layer.sum.assign(blocks, 0);
        layer.square_sum.assign(blocks, 0);
    } catch (const std::bad_alloc&) {
        fatal_error("no allocatable memory for sum.");
    }
    for (int64_t x = 0; x < size[0]; ++x) column_block[size_t(x)] = uint32_t(x / block[0]);

    for (int64_t z = 0; z < size[2]; ++z) {
        if (z % block[2] == 0) layer.clear();
        read_slice_padded(list.path(size_t(z)), image);
        for (int64_t y = 0; y < size[1]; ++y) {
            const uint16_t* row = image.row(int32_t(y));
            uint64_t* sum = layer.sum.data() + (y / block[1]) * layer.columns;
            unsigned __int128* squares = layer.square_sum.data() + (y / block[1]) * layer.columns;
            for (int64_t x = 0; x < size[0]; ++x) {
                const uint64_t v = row[x];
                const uint32_t b = column_block[size_t(x)];
                sum[b] += v;
                squares[b] += v * v;
            }
        }
        if ((z + 1) % block[2] == 0 || z + 1 == size[2])
            print_layer(layer, size, block, z / block[2], z % block[2] + 1);
    }
    return 0;
}
