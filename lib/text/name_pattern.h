// File-name patterns given by users: printf formats that turn an image number into a name.
// A pattern is checked before any file is written, since it goes to snprintf as a format.
#pragma once

#include <optional>
#include <string>

// True when `pattern` holds "%%" and at most one integer conversion: "%", flags "-+ #0",
// a width, a precision, then one of d i u x X o (no length modifier, no "*"). With
// `conversion_required`, the conversion must be there.
bool name_pattern_ok(const std::string& pattern, bool conversion_required);

// The pattern formatted with `number`, or nothing when the name is longer than
// `max_length` characters. The pattern must have passed name_pattern_ok.
std::optional<std::string> format_name(const std::string& pattern, long long number,
                                       size_t max_length);
