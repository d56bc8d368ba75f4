// Shared by the fuzz targets: the input as a file, and fatal errors turned into exceptions so
// that one run can try many inputs.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "error/error.h"

struct FatalStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void throw_fatal(const std::string& message) { throw FatalStop(message); }

inline std::string fuzz_input_file(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/suite-fuzz-" + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}
