/*
 * Converts between the system clock's count from 1970 and a count from 1601, both in ticks of 100
 * ns.
 */
#include "platform/clock.h"

#include <chrono>

namespace {
// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr uint64_t kTicks1601To1970 = 116444736000000000ull;
}

uint64_t wall_clock_100ns_since_1601() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    auto since_1970 = std::chrono::duration_cast<Ticks>(
        std::chrono::system_clock::now().time_since_epoch());
    return kTicks1601To1970 + static_cast<uint64_t>(since_1970.count());
}

long double seconds_since_1970(uint64_t ticks_since_1601) {
    // The subtraction is unsigned, so the reading must not lie before 1970.
    return static_cast<long double>(ticks_since_1601 - kTicks1601To1970) * 1e-7L;
}
