// What the benchmarks share: the median of their runs and a search path on
// which the desktop bridge is absent.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace pw::bench {

// The middle run; the mean of the two middle ones for an even count.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// This process's search path without any folder that holds the desktop
// bridge: the heartbeat then skips its card scroll, as on a machine without it.
inline std::string path_without_bridge() {
  const char* path = std::getenv("PATH");
  std::string out, rest = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    std::string dir = rest.substr(start, end - start);
    if (!dir.empty() && ::access((dir + "/ruvo-desktop").c_str(), X_OK) != 0) out += (out.empty() ? "" : ":") + dir;
    start = end + 1;
  }
  return out;
}

}  // namespace pw::bench
