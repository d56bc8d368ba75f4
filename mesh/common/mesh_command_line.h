// What the mesh programs take from their command lines: input paths, where a first "-"
// stands for the standard input, and 8-bit colour values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "error/error.h"
#include "text/numbers.h"

// An input named on a command line: a path whose first character is "-" is the standard
// input, any other is opened for binary reading and closed when the holder goes.
class MeshInput {
public:
    MeshInput() = default;
    MeshInput(const MeshInput&) = delete;
    MeshInput& operator=(const MeshInput&) = delete;
    ~MeshInput() { close(); }

    // False when the file cannot be opened.
    bool open(const std::string& path) {
        close();
        if (!path.empty() && path[0] == '-') {
            stream_ = stdin;
            is_stdin_ = true;
            return true;
        }
        stream_ = std::fopen(path.c_str(), "rb");
        if (stream_) std::setvbuf(stream_, nullptr, _IOFBF, 1 << 16);
        return stream_ != nullptr;
    }
    // Closes the file unless it is the standard input.
    void close() {
        if (stream_ && !is_stdin_) std::fclose(stream_);
        stream_ = nullptr;
        is_stdin_ = false;
    }
    std::FILE* stream() const { return stream_; }
    bool is_stdin() const { return is_stdin_; }

private:
    std::FILE* stream_ = nullptr;
    bool is_stdin_ = false;
};

// A colour value of the command line, a decimal integer 0..255; ends the program with
// `message` for any other value.
inline uint8_t color_argument(const char* text, const char* message) {
    const int64_t value = lenient_integer(text);
    if (value < 0 || value > 255) fatal_error(message);
    return static_cast<uint8_t>(value);
}
