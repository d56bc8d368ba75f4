// cam_half_turn_pick: the front end of the axis offset search for an acquisition directory.
// It picks the sample images of the smallest and the largest angle of the run, each with the
// flat image taken nearest in time, prints its choice (the one dark image serves both
// projections), and starts cam_half_turn_offset on the six images, with the optional row
// range handed on; it ends with that program's exit status. The program is started with an
// argument vector, without a shell, so that file and directory names reach it intact and
// cannot change what runs.
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition.h"
#include "error/error.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) fatal_error("usage : cam_half_turn_pick directory {z1 z2}");
    const AcquisitionFiles files = scan_acquisition_dir(argv[1]);
    const std::vector<RunLogLine> log = read_run_log(files);

    // The first line of the smallest and the first of the largest angle.
    const RunLogLine* low = nullptr;
    const RunLogLine* high = nullptr;
    double low_angle = 0, high_angle = 0;
    for (const RunLogLine& line : log) {
        double a = 0;
        if (line.kind != 1 || !read_log_angle(line, a)) continue;
        if (!low || a < low_angle) {
            low = &line;
            low_angle = a;
        }
        if (!high || a > high_angle) {
            high = &line;
            high_angle = a;
        }
    }
    if (!has_flat(log) || !low || low->number == high->number)
        fatal_error("no I0- and/or I-image file.");

    const std::string dark = files.path(files.dark_name);
    const std::string flat000 = files.path(files.names.at(nearest_flat(log, low->time).number));
    const std::string flat180 = files.path(files.names.at(nearest_flat(log, high->time).number));
    const std::string sample000 = files.path(files.names.at(low->number));
    const std::string sample180 = files.path(files.names.at(high->number));
    std::fprintf(stderr,
                 "D000 = %s\nI000 = %s\nT000 = %s at angle = %s\n"
                 "D180 = %s\nI180 = %s\nT180 = %s at angle = %s\n",
                 dark.c_str(), flat000.c_str(), sample000.c_str(), low->angle_text.c_str(),
                 dark.c_str(), flat180.c_str(), sample180.c_str(), high->angle_text.c_str());

    std::vector<std::string> command = {"cam_half_turn_offset", dark, flat000, sample000,
                                        dark, flat180, sample180};
    if (argc == 4) {
        command.push_back(argv[2]);
        command.push_back(argv[3]);
    }
    return run_program(command);
}
