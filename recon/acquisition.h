// Acquisition directories: what one run of the camera leaves. The directory holds the run log
// "output.log", one dark image ("d.img" or "dark.img") and the numbered raw images q<n>.img
// (flat and sample images, told apart only by the log); names are compared without regard to
// letter case. The run log lists, one image a line, "n time angle kind": the sequence number,
// the acquisition time (any scale), the rotation angle as a word, and 0 for a flat image or 1
// for a sample image.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct AcquisitionFiles {
    std::string directory;  // as given
    std::string log_name;   // entry names as listed
    std::string dark_name;
    int64_t count = 0;  // the largest sequence number + 1
    // Entry name per sequence number, only for the numbers found: a stray name with a huge
    // number costs one entry, not an array that large.
    std::map<int64_t, std::string> names;

    // "directory/name", as the paths of the acquisition are shown and opened.
    std::string path(const std::string& name) const { return directory + "/" + name; }
};

// Lists `directory` and finds the run log, the dark image and the numbered images. Never
// returns on failure: "directory/entry : message" and status 1.
AcquisitionFiles scan_acquisition_dir(const std::string& directory);

// One counted line of the run log.
struct RunLogLine {
    int32_t number = 0;      // sequence number n of the raw image q<n>
    double time = 0;         // acquisition time
    std::string angle_text;  // the rotation angle as written
    int32_t kind = 0;        // 0 flat, 1 sample
};

// The lines of the run log that scan as "%d %lf %s %d" (read in 1024-byte pieces, a longer
// line going on as the next one) and name an existing raw image with a kind of 0 or 1, in log
// order. An unopened log: "<log path> : file not found.", status 1.
std::vector<RunLogLine> read_run_log(const AcquisitionFiles& files);

// The angle of a sample line as a number; false when its text does not start with a finite
// number (such lines are skipped).
bool read_log_angle(const RunLogLine& line, double& angle);

// Of the flat lines (kind 0) of `log`, the one whose time is nearest to `time`; the earlier
// one on ties. `log` must hold a flat line.
const RunLogLine& nearest_flat(const std::vector<RunLogLine>& log, double time);

// Whether `log` holds a flat line.
bool has_flat(const std::vector<RunLogLine>& log);
