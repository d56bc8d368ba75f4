// cam_average: the pixel-wise mean of several camera images of one size, written as a camera
// image (an output name starting with '-': the standard output). When every input's comment
// holds an acquisition date and time (its 12th and 13th comma-separated fields) the output's
// comment carries their mean in the same fields.
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cam_image.h"
#include "error/error.h"
#include "platform/output_file.h"

namespace {

constexpr size_t kTimeTextLimit = 255;

// The acquisition time in a comment: the bytes from the 11th to the 13th comma, with ':' and
// '-' read as blanks, hold year, month, day, hour, minute and second of the local time.
// Nothing when the fields are missing, do not hold six numbers or name no valid time.
std::optional<std::time_t> comment_time(const std::string& comment) {
    int commas = 0;
    std::string text;
    bool complete = false;
    for (char c : comment) {
        if (c == ',') {
            ++commas;
            if (commas == 12) text.push_back(' ');
            if (commas == 13) {
                complete = true;
                break;
            }
            continue;
        }
        if (commas >= 11) text.push_back(c == ':' || c == '-' ? ' ' : c);
    }
    if (!complete || text.size() > kTimeTextLimit) return std::nullopt;
    std::tm when{};
    if (std::sscanf(text.c_str(), "%d %d %d %d %d %d", &when.tm_year, &when.tm_mon,
                    &when.tm_mday, &when.tm_hour, &when.tm_min, &when.tm_sec) != 6)
        return std::nullopt;
    // The output field holds a four-digit year.
    if (when.tm_year < 0 || when.tm_year > 9999) return std::nullopt;
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    when.tm_isdst = -1;  // let the local-time rules decide daylight saving
    std::time_t seconds = std::mktime(&when);
    if (seconds == std::time_t(-1)) return std::nullopt;
    return seconds;
}

// The 101-byte comment: 11 commas, "YYYY-MM-DD,hh:mm:ss," of the local time, 70 commas.
std::string time_comment(std::time_t seconds) {
    std::tm when{};
    localtime_r(&seconds, &when);
    return std::string(11, ',') +
           format("%04d-%02d-%02d,%02d:%02d:%02d,", when.tm_year + 1900, when.tm_mon + 1,
                  when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec) +
           std::string(70, ',');
}

struct Average {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<double> sums;
    double time_sum = 0;
    bool all_timed = true;
};

void add_input(const std::string& path, bool first, Average& average) {
    auto fail = [&](const char* message) { fatal_error_at(path, message); };
    CamStream in = CamStream::open(path);
    if (!in) fail("file not found.");
    if (in.get() != 0x49 || in.get() != 0x4D) fail("bad magic number.");
    int32_t comment_length = in.get_u16();
    if (comment_length < 0) fail("bad comment length.");
    if (first) {
        average.width = in.get_u16();
        average.height = average.width >= 1 ? in.get_u16() : -1;
        if (average.width < 1 || average.height < 1) fail("bad image size.");
    } else if (in.get_u16() != average.width || in.get_u16() != average.height) {
        fail("image size not match.");
    }
    in.skip_by_seeking(4);
    if (in.get_u16() != 2) fail("bad image type.");
    in.skip_by_seeking(50);

    std::string comment(static_cast<size_t>(comment_length), '\0');
    comment.resize(in.read(comment.data(), comment.size()));
    std::optional<std::time_t> when = comment_time(comment);
    if (when) {
        average.time_sum += double(*when);
    } else {
        warning_at(path, "time data not found");
        average.all_timed = false;
    }

    const uint64_t count = uint64_t(average.width) * uint64_t(average.height);
    std::vector<uint16_t> pixels;
    if (!read_img_pixels(in, count, pixels)) fail("unexpected end of file.");
    if (first) {
        try {
            average.sums.assign(count, 0.0);
        } catch (const std::bad_alloc&) {
            fatal_error("cell memory allocation error.");
        }
    }
    for (uint64_t i = 0; i < count; ++i) average.sums[i] += pixels[i];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fatal_error("usage : cam_average HiPic {Hipic ...} meanHiPic");
    const int inputs = argc - 2;
    Average average;
    for (int i = 0; i < inputs; ++i) add_input(argv[1 + i], i == 0, average);

    const std::string output = argv[argc - 1];
    const std::string failure = output + " : file not stored.";
    OutputFile out = output[0] == '-' ? OutputFile::standard_output(failure)
                                      : OutputFile(output, failure);
    std::string comment;
    if (average.all_timed)
        comment = time_comment(static_cast<std::time_t>(average.time_sum / inputs + 0.5));
    std::vector<uint8_t> bytes = make_img_header(uint32_t(comment.size()),
                                                 uint32_t(average.width),
                                                 uint32_t(average.height));
    bytes.insert(bytes.end(), comment.begin(), comment.end());
    std::vector<uint16_t> mean(average.sums.size());
    for (size_t i = 0; i < mean.size(); ++i)
        mean[i] = static_cast<uint16_t>(average.sums[i] / inputs + 0.5);
    append_img_pixels(mean.data(), mean.size(), bytes);
    out.write(bytes);
    out.commit();
    return 0;
}
