/*
 * Builds a readable signal name from the C library's abbreviation and description, or gives the
 * bare number when the signal is unnamed.
 */
#include "core/signal_name.h"

#include <string.h>

namespace pw {

std::string signal_name(int signal) {
  const char* abbrev = ::sigabbrev_np(signal);
  if (!abbrev) return "signal " + std::to_string(signal);
  const char* description = ::sigdescr_np(signal);
  return std::string("SIG") + abbrev + (description ? std::string(" (") + description + ")" : std::string());
}

}  // namespace pw
