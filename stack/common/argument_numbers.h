// Numbers from command-line arguments and script lines, read leniently as the C library's
// atoi and atof read them: leading white space, then the longest number prefix; text without
// one gives 0. Range checks belong to the callers.
#pragma once

#include <cstdint>

// The base-10 integer prefix (optional sign, digits), saturated to the int32_t range where
// atoi would overflow. `end`, when given, receives the first character after the number, or
// `text` itself when no number starts there.
int32_t argument_int(const char* text, const char** end = nullptr);

// The decimal (or hexadecimal) real prefix, as strtod reads it. "inf", "nan" and overflowing
// numbers come back non-finite: callers refuse those with their out-of-range message.
double argument_real(const char* text);
