// File-name patterns from users: printf patterns that are given one int (a frame or entry
// number) and yield a path. A pattern may hold only integer conversions (flags, width and
// precision allowed; d i u x X o) and "%%", so that no user text can make printf read an
// argument that is not there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// True when `pattern` holds between `least` and `most` integer conversions and nothing else
// after a '%' but "%%", no NUL, and no width or precision above 4095 (no path is longer).
bool name_pattern_valid(const std::string& pattern, int least, int most);

// The pattern (valid by name_pattern_valid) filled in with `number`; nothing when the result
// would be longer than 4095 bytes.
std::optional<std::string> name_pattern_path(const std::string& pattern, int32_t number);
