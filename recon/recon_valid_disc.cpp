// recon_valid_disc: writes masks of the area a reconstruction with a given axis offset can
// fill: an N x N one-bit image with 1 strictly inside the disc of the reconstruction circle
// (radius the distance from the axis to the nearer detector end) and 0 elsewhere. One pair
// "r0/dr TIFF" on the command line, or pairs read from the standard input until they end.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

namespace {

// The next word of the standard input as "%1023s" reads it: white space skipped, then at most
// 1023 other characters (a longer word continues in the next call). Nothing at the end.
std::optional<std::string> next_word() {
    int c;
    while ((c = std::getchar()) != EOF && std::isspace(c)) {
    }
    if (c == EOF) return std::nullopt;
    std::string word(1, static_cast<char>(c));
    while (word.size() < 1023 && (c = std::getchar()) != EOF) {
        if (std::isspace(c)) {
            std::ungetc(c, stdin);
            break;
        }
        word.push_back(static_cast<char>(c));
    }
    return word;
}

void write_mask(ImageRows& mask, int32_t n, const std::string& offset_text,
                const std::string& path) {
    const double g = -lenient_real(offset_text.c_str());  // detector coordinate of the axis
    std::fill(mask.data(), mask.data() + mask.size(), uint16_t(0));
    if (!(g > 0 && g < n - 1)) {
        warning_at(offset_text + " for " + path, "bad detector offset");
    } else {
        const double rho = std::fmin(g, n - 1 - g);
        const double c = (n - 1) / 2.0;
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const double dx = x - c, dy = y - c;
                if (dx * dx + dy * dy < rho * rho) mask.at(x, y) = 1;
            }
    }
    write_tiff(path, n, n, 1, mask);
}

int run(int argc, char** argv) {
    if (argc != 2 && argc != 4) fatal_error("usage : recon_valid_disc N {r0/dr TIFF}");
    const int64_t n = lenient_integer(argv[1]);
    if (n < 1) fatal_error("bad detector number.");
    if (n > INT32_MAX) fatal_error("memory allocation error.");
    ImageRows mask(static_cast<int32_t>(n), static_cast<int32_t>(n));
    if (argc == 4) {
        write_mask(mask, static_cast<int32_t>(n), argv[2], argv[3]);
        return 0;
    }
    while (true) {
        const std::optional<std::string> offset = next_word();
        const std::optional<std::string> path = offset ? next_word() : std::nullopt;
        if (!path) break;
        write_mask(mask, static_cast<int32_t>(n), *offset, *path);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "memory allocation error.");
}
