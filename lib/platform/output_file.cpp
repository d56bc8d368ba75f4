#include "platform/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "error/error.h"

namespace {

// Large writes: images are written row by row, and small system writes would dominate (the
// stream's own buffer is one file-system block).
constexpr size_t kBufferSize = 1 << 20;

// A temporary is used unless the target exists and is not a regular file (/dev/null, a FIFO):
// renaming over such a file would replace the device instead of writing to it.
bool wants_temporary(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return true;
    return S_ISREG(info.st_mode);
}

// Atomic: threads may write files at the same time.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> serial{0};
    return path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : OutputFile(path, path + " : file not stored.") {}

OutputFile::OutputFile(const std::string& path, const std::string& failure_message)
    : path_(path), failure_message_(failure_message) {
    std::string target = path;
    if (wants_temporary(path)) {
        temporary_ = temporary_name(path);
        target = temporary_;
        register_temporary(temporary_);
    }
    // Regular files get the large buffer; devices and pipes keep the stream's own, so that
    // their write errors show where they always did.
    if (!temporary_.empty()) buffer_.reset(new char[kBufferSize]);  // not zeroed
    file_ = std::fopen(target.c_str(), "wb");
    if (!file_) fail();
    if (buffer_) std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
}

OutputFile OutputFile::standard_output(const std::string& failure_message) {
    OutputFile out;
    out.path_ = "-";
    out.failure_message_ = failure_message;
    out.file_ = stdout;
    out.is_stdout_ = true;
    return out;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      failure_message_(std::move(other.failure_message_)),
      file_(std::exchange(other.file_, nullptr)),
      buffer_(std::move(other.buffer_)),
      is_stdout_(other.is_stdout_) {
    other.temporary_.clear();
}

OutputFile::~OutputFile() {
    if (file_ && !is_stdout_) std::fclose(file_);
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        release_temporary(temporary_);
    }
}

void OutputFile::fail() {
    if (file_ && !is_stdout_) std::fclose(file_);
    file_ = nullptr;
    fatal_error(failure_message_);  // also removes the registered temporary
}

void OutputFile::write(const void* data, size_t count) {
    if (count && std::fwrite(data, 1, count, file_) != count) fail();
}

void OutputFile::put(uint8_t byte) {
    if (std::fputc(byte, file_) == EOF) fail();
}

void OutputFile::overwrite(uint64_t offset, const void* data, size_t count) {
    if (is_stdout_ || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) fail();
    write(data, count);
    if (fseeko(file_, 0, SEEK_END) != 0) fail();
}

void OutputFile::commit() {
    if (is_stdout_) {
        if (std::fflush(file_) != 0 || std::ferror(file_)) fail();
        return;
    }
    std::FILE* file = std::exchange(file_, nullptr);
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    ok = std::fclose(file) == 0 && ok;
    if (!ok) fail();
    if (!temporary_.empty()) {
        if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail();
        release_temporary(temporary_);
        temporary_.clear();
    }
}

void store_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    OutputFile out(path);
    out.write(bytes);
    out.commit();
}
