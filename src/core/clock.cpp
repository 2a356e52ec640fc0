/*
 * Reads the system clock as a count of seconds or milliseconds since the Unix epoch, clamping any
 * earlier reading to 0.
 */
#include "core/clock.h"

#include <chrono>

namespace pw {

namespace {
template <class Unit>
std::uint64_t since_epoch() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto n = std::chrono::duration_cast<Unit>(d).count();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}
}  // namespace

std::uint64_t unix_now_seconds() { return since_epoch<std::chrono::seconds>(); }
std::uint64_t unix_now_millis() { return since_epoch<std::chrono::milliseconds>(); }

}  // namespace pw
