#include "scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ScratchFile::create(const std::string& directory, const std::string& prefix) {
    const std::string suffix = ".tmp";
    std::string pattern = directory + "/" + prefix + "XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps creates the file with O_EXCL under a name no other file has.
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return false;
    if (::unlink(name.data()) != 0) {
        ::close(fd);
        ::unlink(name.data());
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

bool ScratchFile::write_at(uint64_t offset, const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t done = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        offset += static_cast<uint64_t>(done);
        count -= static_cast<size_t>(done);
    }
    return true;
}

bool ScratchFile::read_at(uint64_t offset, void* data, size_t count) {
    char* bytes = static_cast<char*>(data);
    while (count > 0) {
        const ssize_t done = ::pread(fd_, bytes, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        offset += static_cast<uint64_t>(done);
        count -= static_cast<size_t>(done);
    }
    return true;
}

bool ScratchFile::truncate(uint64_t size) {
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

void ScratchFile::discard(uint64_t offset, uint64_t count) {
#ifdef FALLOC_FL_PUNCH_HOLE
    if (fd_ >= 0 && count > 0)
        (void)::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                          static_cast<off_t>(offset), static_cast<off_t>(count));
#else
    (void)offset;
    (void)count;
#endif
}
