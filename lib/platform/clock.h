// The wall clock in units of 100 ns since 1 January 1601 (UTC), the clock the timing program
// measures with.
#pragma once

#include <cstdint>

uint64_t wall_clock_100ns_since_1601();

// Seconds since 1 January 1970 of such a reading.
long double seconds_since_1970(uint64_t ticks_since_1601);
