// Shared by the fuzz targets: the input as a file, and fatal errors turned into exceptions so
// that one run can try many inputs.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "error/error.h"

struct FatalStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fatal errors turned into exceptions so far (the replay driver reports the count).
inline uint64_t& fatal_stop_count() {
    static uint64_t count = 0;
    return count;
}

inline void throw_fatal(const std::string& message) {
    ++fatal_stop_count();
    throw FatalStop(message);
}

// The file every input of this process is written to ($TMPDIR or /tmp), removed at exit.
struct FuzzInputPath {
    std::string path;
    FuzzInputPath() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/suite-fuzz-" + std::to_string(getpid());
    }
    ~FuzzInputPath() { std::remove(path.c_str()); }
};

inline std::string fuzz_input_file(const uint8_t* data, size_t size) {
    static const FuzzInputPath input;
    std::FILE* f = std::fopen(input.path.c_str(), "wb");
    bool written = f && (size == 0 || std::fwrite(data, 1, size, f) == size);
    if (f) written = std::fclose(f) == 0 && written;
    if (!written) {
        // Out of file descriptors, typically: a reader left files open on earlier inputs.
        std::perror(input.path.c_str());
        std::abort();
    }
    return input.path;
}
