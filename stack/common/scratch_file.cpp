/*
 * Keeps scratch data in a file that has no name once create returns, so the open descriptor is all
 * that holds its storage. A successful create has to come before any transfer. Reads and writes
 * pass their own offset and leave the descriptor's file position alone, so threads can work on
 * separate ranges at once.
 */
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
    // mkstemps replaces the six X characters, which must stand directly before the suffix whose
    // length it is given.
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
    // An earlier file is let go only now, so a failed create leaves the object as it was.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

namespace {

// Repeats a positioned transfer until all `count` bytes have moved; false on an error or when
// no byte moves (the end of the file on reading).
template <class Transfer>
bool transfer_all(uint64_t offset, size_t count, Transfer transfer) {
    size_t done = 0;
    while (done < count) {
        const ssize_t moved = transfer(done, count - done, static_cast<off_t>(offset + done));
        // A signal interrupted the call before any byte moved, so the same range is tried again.
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) return false;
        // A short transfer is not an error: the next call starts at the first byte still missing.
        done += static_cast<size_t>(moved);
    }
    return true;
}

}  // namespace

bool ScratchFile::write_at(uint64_t offset, const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    return transfer_all(offset, count, [&](size_t at, size_t n, off_t position) {
        return ::pwrite(fd_, bytes + at, n, position);
    });
}

bool ScratchFile::read_at(uint64_t offset, void* data, size_t count) {
    char* bytes = static_cast<char*>(data);
    return transfer_all(offset, count, [&](size_t at, size_t n, off_t position) {
        return ::pread(fd_, bytes + at, n, position);
    });
}

bool ScratchFile::truncate(uint64_t size) {
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

void ScratchFile::discard(uint64_t offset, uint64_t count) {
#ifdef FALLOC_FL_PUNCH_HOLE
    // Keeping the size leaves later offsets valid, and the result is ignored because giving back
    // space is optional.
    if (fd_ >= 0 && count > 0)
        (void)::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                          static_cast<off_t>(offset), static_cast<off_t>(count));
#else
    (void)offset;
    (void)count;
#endif
}
