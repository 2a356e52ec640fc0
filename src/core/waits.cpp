/*
 * Reads the wait scale from the environment and builds pauses that sleep for each requested time
 * multiplied by it.
 */
#include "core/waits.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "core/environment.h"

namespace pw {

double wait_scale() {
  auto text = env_raw("PARTWELL_WAIT_SCALE");
  if (!text || text->empty()) return 1.0;
  char* end = nullptr;
  double value = std::strtod(text->c_str(), &end);
  // Trailing text, infinity, NaN or a negative value all fall back to 1.
  if (end != text->c_str() + text->size() || !std::isfinite(value) || value < 0) return 1.0;
  return value;
}

Pause scaled_pause() {
  const double scale = wait_scale();
  return [scale](std::chrono::milliseconds wait) {
    // The product is truncated to whole milliseconds, so a scale of 0 skips the sleep.
    auto scaled = std::chrono::milliseconds(static_cast<long long>(static_cast<double>(wait.count()) * scale));
    if (scaled.count() > 0) std::this_thread::sleep_for(scaled);
  };
}

}  // namespace pw
