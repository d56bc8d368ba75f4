// pim_ang: the front end of the projection image program for an acquisition directory. It
// picks the sample image taken nearest a requested angle and the flat image taken nearest in
// time to it, prints its choice with the dark image, and starts cam_trio_<tag> on the three
// images with the remaining arguments (base, step, BPS, output TIFF) handed on unchanged;
// it ends with that program's exit status. The tag is the first three characters of the name
// it is started under, which must read "?im_ang" (so a copy named xim_ang starts
// cam_trio_xim). The program is started with an argument vector, without a shell, so that
// file and directory names reach it intact and cannot change what runs.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition.h"
#include "error/error.h"
#include "platform/process.h"
#include "text/numbers.h"

namespace {

// The invocation name after its last '\' or, without one, after its last '/'.
std::string start_name(const char* invocation) {
    const std::string name = invocation;
    size_t cut = name.rfind('\\');
    if (cut == std::string::npos) cut = name.rfind('/');
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// "?im_ang": any first character, then these six in either case; what follows is not looked at.
bool accepted_name(const std::string& name) {
    const char* rest = "im_ang";
    if (name.size() < 7) return false;
    for (size_t i = 0; i < 6; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i + 1])) != rest[i]) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = start_name(argc > 0 ? argv[0] : "");
    if (!accepted_name(name)) fatal_error(name + " : unknown command.");
    const std::string tag = name.substr(0, 3);
    if (argc != 3 && argc != 5 && argc != 7)
        fatal_error(format("usage : %s directory angle {{base step} BPS %s.tif}", name.c_str(),
                           tag.c_str()));

    const AcquisitionFiles files = scan_acquisition_dir(argv[1]);
    const double angle = lenient_real(argv[2]);
    const std::vector<RunLogLine> log = read_run_log(files);

    // The sample line nearest the angle; ties keep the earlier line.
    const RunLogLine* sample = nullptr;
    double sample_gap = 0;
    for (const RunLogLine& line : log) {
        double a = 0;
        if (line.kind != 1 || !read_log_angle(line, a)) continue;
        const double gap = std::fabs(a - angle);
        if (!sample || gap < sample_gap) {
            sample = &line;
            sample_gap = gap;
        }
    }
    if (!sample || !has_flat(log)) fatal_error("no I0- and/or I-image file.");
    const RunLogLine& flat = nearest_flat(log, sample->time);

    const std::string dark_path = files.path(files.dark_name);
    const std::string flat_path = files.path(files.names.at(flat.number));
    const std::string sample_path = files.path(files.names.at(sample->number));
    std::fprintf(stderr, "d.img = %s\ni.img = %s\nt.img = %s at angle = %s\n", dark_path.c_str(),
                 flat_path.c_str(), sample_path.c_str(), sample->angle_text.c_str());
    if (argc == 3) return 0;

    std::vector<std::string> command = {"cam_trio_" + tag, dark_path, flat_path, sample_path};
    for (int i = 3; i < argc; ++i) command.push_back(argv[i]);
    return run_program(command);
}
