// Numbers that the stack programs take as 32-bit integers: arguments read with
// the library's lenient rules (text/numbers.h, whose lenient_real the programs use for reals)
// and integers scanned from a stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "text/numbers.h"

// lenient_integer with values beyond the 32-bit range taken as its nearest end, so that the
// callers' range checks report them and no sum of them overflows 64 bits.
int32_t lenient_int(const char* text);

// Scans an integer from a stream as "%d" does (white space, an optional sign, digits), values
// beyond the 32-bit range becoming its nearest end; false (the first character that is not
// part of a number left unread) when no number starts there.
bool scan_int(std::FILE* in, int32_t* value);
