// Writing an output file so that a failed run leaves no truncated file and never destroys an
// input of the same name before the end: the bytes go to a temporary file beside the target,
// which is renamed over the target only when everything has been written and closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class OutputFile {
public:
    // Creates the file for writing (a temporary beside `path` when `path` is absent or a
    // regular file; the path itself when it is a device or a pipe). On any failure, here or
    // later, ends the program with `failure_message`, by default "<path> : file not stored.".
    explicit OutputFile(const std::string& path);
    OutputFile(const std::string& path, const std::string& failure_message);

    // Writes to the standard output instead of a file; commit flushes and checks it.
    static OutputFile standard_output(const std::string& failure_message);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();  // removes the temporary file unless committed

    void write(const void* data, size_t count);
    void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
    void put(uint8_t byte);
    // Replaces bytes already written at `offset` (a file, not the standard output); the next
    // write goes on at the end.
    void overwrite(uint64_t offset, const void* data, size_t count);

    // Flushes and closes the file and moves it into place; ends the program on failure.
    void commit();

    const std::string& path() const { return path_; }

    // The message of later failures, for writers whose open and write failures differ.
    void set_failure_message(const std::string& message) { failure_message_ = message; }

    // The open stream, for writers that test their own writes with their own messages (the
    // GIF writers); commit() still flushes, closes and checks it.
    std::FILE* stream() const { return file_; }

private:
    OutputFile() = default;
    [[noreturn]] void fail();

    std::string path_;
    std::string temporary_;  // empty when writing the target (or the standard output) directly
    std::string failure_message_;
    std::FILE* file_ = nullptr;
    // The stream's buffer (setvbuf without one of its own keeps the small default); it lives
    // until the stream is closed, and moves with it.
    std::unique_ptr<char[]> buffer_;
    bool is_stdout_ = false;
};

// Writes a whole file in one go through an OutputFile.
void store_file(const std::string& path, const std::vector<uint8_t>& bytes);
