// An input byte stream named by a program argument: a file opened for binary reading, or the
// standard input when the argument begins with "-". The file is closed when the holder goes,
// whichever way its owner leaves; the standard input is left open.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class InputFile {
public:
    // Opens `argument` (the standard input for "-..."); is_open() tells whether it worked.
    explicit InputFile(const std::string& argument)
        : is_stdin_(!argument.empty() && argument[0] == '-'),
          file_(is_stdin_ ? stdin : std::fopen(argument.c_str(), "rb"), Closer{is_stdin_}) {}

    // Opens `path` itself, whatever its first character (a path built from a listing).
    static InputFile path(const std::string& path) { return InputFile(path, false); }

    bool is_open() const { return file_ != nullptr; }
    bool is_stdin() const { return is_stdin_; }
    std::FILE* stream() const { return file_.get(); }

private:
    InputFile(const std::string& path, bool)
        : is_stdin_(false), file_(std::fopen(path.c_str(), "rb"), Closer{false}) {}

    struct Closer {
        bool keep;
        void operator()(std::FILE* file) const {
            if (!keep) std::fclose(file);
        }
    };
    bool is_stdin_;
    std::unique_ptr<std::FILE, Closer> file_;
};
