// File-name patterns given by users: printf formats that receive one int, the number of a frame
// or an entry. A pattern is only ever expanded after it has been checked, so that no text from
// a user reaches printf with conversions that would read arguments that are not there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number of integer conversions in `pattern` (each '%', optional flags "-+ #0", width and
// precision, then one of d i u x X o), "%%" counting as text; -1 when the pattern holds any
// other conversion or a NUL byte.
int name_pattern_conversions(const std::string& pattern);

// The pattern, checked to hold at most one integer conversion, filled in with `number`;
// nothing when the expansion fails (a width or precision beyond what printf can produce).
std::optional<std::string> expand_name_pattern(const std::string& pattern, int32_t number);
