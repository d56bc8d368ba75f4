/*
 * Checks number parsing that takes the longest valid start of a text and ignores what follows. The
 * lenient functions return 0 when there is no number, while the scanning ones return an empty
 * optional, so callers can tell the two apart.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "text/numbers.h"

// The sign must touch its digits, so "- 5" gives 0. Values beyond 64 bits are clamped to the
// nearest limit.
TEST(LenientNumbers, IntegerPrefixes) {
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {{"42", 42}, {"  -7x", -7}, {"+3.9", 3}, {"abc", 0}, {"", 0}, {"- 5", 0},
                 {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN}};
    for (const auto& c : cases) EXPECT_EQ(lenient_integer(c.text), c.value) << c.text;
}

TEST(LenientNumbers, RealPrefixes) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"0.25", 0.25}, {" -511.5mm", -511.5}, {"1e3", 1000}, {"1e", 1}, {".5", 0.5},
                 {"5.", 5}, {"0x10", 0}, {"abc", 0}, {"-", 0}, {"1e-999", 0}, {"+2E+2x", 200}};
    for (const auto& c : cases) EXPECT_EQ(lenient_real(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isnan(lenient_real("nan")));
    EXPECT_TRUE(std::isinf(lenient_real("-Infinity")));
    EXPECT_TRUE(std::isinf(lenient_real("1e999")));
    // The scanning form tells a zero from text without a number.
    EXPECT_EQ(scan_real(" -0.5x"), -0.5);
    EXPECT_EQ(scan_real("0"), 0.0);
    for (const char* none : {"", "abc", "-", ".", " +e5"}) EXPECT_FALSE(scan_real(none)) << none;
}

TEST(LenientNumbers, ScansLikeScanf) {
    const char* text = " 12\t-34 rest";
    const char* cursor = text;
    // Each success moves the cursor past the number; a failure leaves it alone, even before the
    // blank.
    EXPECT_EQ(scan_integer(cursor), 12);
    EXPECT_EQ(scan_integer(cursor), -34);
    EXPECT_EQ(scan_integer(cursor), std::nullopt);
    EXPECT_STREQ(cursor, " rest");
    // One above the largest 32-bit signed value.
    const char* big = "2147483648";
    EXPECT_EQ(scan_integer(big), std::nullopt);

    EXPECT_EQ(scan_unsigned("7"), 7u);
    // A negative number wraps modulo 2^32, whereas a too large one is clamped.
    EXPECT_EQ(scan_unsigned(" -1"), 4294967295u);
    EXPECT_EQ(scan_unsigned("99999999999"), 4294967295u);
    EXPECT_EQ(scan_unsigned("x"), std::nullopt);
}
