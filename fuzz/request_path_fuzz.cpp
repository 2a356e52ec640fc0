// The dashboard's reading of a request target.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serve/request_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  auto routed = pw::route_target(target, 8786);
  // The HTTP layer hands over origin-form targets only ("/…"); those keep a
  // path that starts with "/" after the proxy prefix is removed.
  if (!target.empty() && target.front() == '/' && (routed.path.empty() || routed.path.front() != '/'))
    __builtin_trap();
  if (routed.path.find('?') != std::string_view::npos) __builtin_trap();
  auto decoded = pw::percent_decode(routed.path);
  if (decoded.size() > routed.path.size()) __builtin_trap();
  (void)pw::percent_decode(target, true);
  (void)pw::query_value(routed.query, "mpn");
  return 0;
}
