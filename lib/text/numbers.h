// Numbers in arguments and text headers, read leniently as the programs do: an integer is a
// base-10 prefix and a real a decimal prefix of the text (leading white space and a sign
// allowed, reading stops at the first character that does not fit), and text without a number
// gives 0. The range checks that follow in each program report bad values; a real that reads
// as NaN or infinity ("nan", "inf", "1e999") is returned as such so that those checks can
// refuse it (std::isfinite).
#pragma once

#include <cstdint>
#include <optional>

// The base-10 integer prefix of `text`, 0 without digits; saturates at the int64 limits.
int64_t lenient_integer(const char* text);

// The decimal real prefix of `text` (digits with an optional fraction and exponent, or
// "inf", "infinity", "nan" in any case; no hexadecimal forms), 0 without a number.
double lenient_real(const char* text);

// The same decimal real prefix scanned like "%lf": nothing when no number starts after the
// leading white space, so that a caller can tell "0" from text without a number.
std::optional<double> scan_real(const char* text);

// scan_real at a cursor: on success `cursor` moves past the number, else it stays.
std::optional<double> scan_real_at(const char*& cursor);

// A base-10 integer scanned like "%d": skips white space, takes a sign and digits and moves
// `cursor` past them. Nothing (cursor unchanged) without digits or when the value does not
// fit in 32 bits.
std::optional<int32_t> scan_integer(const char*& cursor);

// An unsigned integer scanned like "%u": an optional sign and digits after white space; a
// minus sign negates modulo 2^32, values above 2^32 - 1 saturate. Nothing without digits.
std::optional<uint32_t> scan_unsigned(const char* text);
