// How the dashboard reads a request target: the path it routes on, the query
// that a few routes read, and the percent-decoding of the path parts that
// name a chip, a file or a host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace pw {

struct RoutedTarget {
  std::string path;   // before the first "?", without the server's own /proxy/<port> prefix
  std::string query;  // after the first "?", as sent
};

// The same server answers directly and behind a reverse proxy that forwards
// /proxy/<port>/... unchanged, so its own prefix is removed ("/" when nothing
// is left). Only the server's own port counts, and only as a whole path
// segment: /proxy/87861 is not /proxy/8786 followed by "1".
RoutedTarget route_target(std::string_view target, std::uint16_t own_port);

// The value of `key` in a query "a=1&b=2", taken literally up to the next
// "&"; nullopt when the key is absent.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

}  // namespace pw
