/*
 * Splits a target at its first "?", strips this server's /proxy/<port> prefix from the path, and
 * looks up query keys without decoding them.
 */
#include "serve/request_path.h"

#include <fmt/format.h>

namespace pw {

RoutedTarget route_target(std::string_view target, std::uint16_t own_port) {
  RoutedTarget routed;
  std::size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  // Without a "?" the query stays empty; "a?b?c" gives path "a" and query "b?c".
  if (q != std::string_view::npos) routed.query = std::string(target.substr(q + 1));

  const std::string prefix = fmt::format("/proxy/{}", own_port);
  // With own_port 8786, "/proxy/8786/api" becomes "/api" and a bare "/proxy/8786" becomes "/".
  if (path.substr(0, prefix.size()) == prefix && (path.size() == prefix.size() || path[prefix.size()] == '/')) {
    path.remove_prefix(prefix.size());
    if (path.empty()) path = "/";
  }
  routed.path = std::string(path);
  return routed;
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t eq = pair.find('=');
    // The first matching pair wins; a pair without "=" matches only when it equals the key, and it
    // yields an empty value.
    if (pair.substr(0, eq) == key) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace pw
