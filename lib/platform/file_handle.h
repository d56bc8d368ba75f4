// The owner of an open stdio stream: the readers hold their files through it, so that leaving
// by an exception at any point (constructors included) closes the file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` with the fopen `mode`; null when it cannot be opened.
inline FileHandle open_file(const std::string& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode));
}
