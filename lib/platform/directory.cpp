/*
 * Reads a directory stream into a sorted vector of names and builds paths from them.
 */
#include "platform/directory.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

std::optional<std::vector<std::string>> list_directory(const std::string& directory) {
    // unique_ptr skips its deleter for null, so closedir never sees a failed opendir.
    std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(directory.c_str()), closedir);
    if (!handle) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(handle.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());  // std::string compares as unsigned bytes
    return names;
}

std::string join_path(const std::string& directory, const std::string& name) {
    // "d" and "d/" with "a" both give "d/a"; an empty directory gives "/a".
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}
