// Time of day. Each operation reads the clock once and passes the value down,
// so one record never mixes two readings.
#pragma once

#include <cstdint>

namespace pw {

// Whole seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_now_seconds();
// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_now_millis();

}  // namespace pw
