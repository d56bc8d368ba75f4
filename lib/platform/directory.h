// Directory listing: every entry but "." and "..", sorted by the byte order of the names so
// that runs over the same directory repeat.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The entry names of `directory` (names only, no path), or nothing when it cannot be opened.
std::optional<std::vector<std::string>> list_directory(const std::string& directory);

// `directory` + "/" + `name`, without doubling a slash the directory already ends with.
std::string join_path(const std::string& directory, const std::string& name);
