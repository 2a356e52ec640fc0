// Whether the dashboard answers: a short HTTP request for its chip list, the
// same request the page itself makes first. A port that merely accepts
// connections (another program, a server still starting) does not count.
#pragma once

#include <string>

#include "core/process_runner.h"

namespace pw {

// http://127.0.0.1:<dashboard port>/api/library
std::string dashboard_probe_url();

// True when curl fetches the probe URL with a 2xx status within 2 seconds.
bool dashboard_reachable(const ProcessRunner& runner);
bool dashboard_reachable();

}  // namespace pw
