// The fixed pauses of the browser-driving commands (letting a page load
// before it is read, say). PARTWELL_WAIT_SCALE stretches or shrinks every one
// of them by one factor — 0 skips them, which keeps test runs fast; unset or
// unreadable, the pauses are as written.
#pragma once

#include <chrono>
#include <functional>

namespace pw {

using Pause = std::function<void(std::chrono::milliseconds)>;

// The factor from PARTWELL_WAIT_SCALE: a non-negative decimal number, else 1.
double wait_scale();

// Sleeps for the given time times wait_scale(), read once when made.
Pause scaled_pause();

}  // namespace pw
