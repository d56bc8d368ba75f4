// Numeric arguments read leniently, as the stack programs take them: an integer is the
// base-10 number at the start of the text, a real the decimal number there; text that does
// not start with a number gives 0. Range checks are the callers' own.
#pragma once

#include <cstdint>
#include <cstdio>

// The optional sign and digits after leading white space; values beyond the 32-bit range
// become the nearest end of it, so that the callers' range checks report them.
int32_t lenient_int(const char* text);

// The decimal number (sign, digits, fraction, exponent; no hexadecimal, "inf" or "nan") after
// leading white space; an overflowing number gives an infinity, which callers refuse.
double lenient_real(const char* text);

// Scans an integer from a stream as "%d" does (white space, an optional sign, digits), values
// beyond the 32-bit range becoming its nearest end; false (the first character that is not
// part of a number left unread) when no number starts there.
bool scan_int(std::FILE* in, int32_t* value);
