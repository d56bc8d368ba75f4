// Scratch storage on disk for the programs whose intermediate data do not fit in memory.
// The file gets a fresh, unique name in the directory the user chose (it never opens or
// replaces an existing file there) and is unlinked at once: it takes disk space only while the
// program runs, and no path of any end of the run (success, failure or a signal) leaves it
// behind. Offsets are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    // Creates the file in `directory`, its name starting with `prefix`; false when the file
    // cannot be created there.
    bool create(const std::string& directory, const std::string& prefix);

    // Whole transfers at a byte offset; false on any failure or short transfer.
    bool write_at(uint64_t offset, const void* data, size_t count);
    bool read_at(uint64_t offset, void* data, size_t count);

    // Gives back the disk space from `size` on (the file shrinks to it); false on failure.
    bool truncate(uint64_t size);

    // Gives back the disk space of a range that will not be read again, where the file system
    // can (nothing happens elsewhere); the range then reads as zeros.
    void discard(uint64_t offset, uint64_t count);

private:
    int fd_ = -1;
};
