// The loop of the programs that measure or list several STL files: each argument in turn,
// a file that cannot be read reported and skipped.
#pragma once

#include <cstdio>
#include <string>

#include "stl_format.h"

// For each path of argv[1..argc-1] ("-..." is the standard input): opens it and reads its
// header, then calls visit(path, reader). A file that cannot be opened prints
// "<path> : file not found.", one whose header cannot be read "<path> : STL header read
// error."; both go on with the next argument.
template <typename Visit>
void for_each_stl_file(int argc, char** argv, Visit&& visit) {
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        StlInput input;
        if (!input.open(path)) {
            std::fprintf(stderr, "%s : file not found.\n", path.c_str());
            continue;
        }
        StlReader reader;
        if (!reader.open(input.stream())) {
            std::fprintf(stderr, "%s : STL header read error.\n", path.c_str());
            continue;
        }
        visit(path, reader);
    }
}
