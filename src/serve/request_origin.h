// Who may talk to the dashboard. A page on another site, another port of
// this machine, or a host name rebound to this machine reaches the server
// through the user's browser; the browser then says so in `Host`, `Origin`
// and `Sec-Fetch-Site`, which are checked here. Clients that send none of
// the latter (curl, the heartbeat) are checked by `Host` only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/http_exchange.h"

namespace pw {

class RequestOrigin {
 public:
  // Loopback names and addresses with `port`, the bound address, and each
  // extra host: a URL (its host and port are taken) or "host[:port]".
  RequestOrigin(std::uint16_t port, const std::string& bound_address, const std::vector<std::string>& extra_hosts);

  // The hosts a request may name, lower-cased, as "host" or "host:port".
  const std::vector<std::string>& allowed_hosts() const { return hosts_; }

  // Why the request is refused, or nullopt when it may go on. A request
  // without a Host header (HTTP/1.0, or no browser) passes this check.
  std::optional<std::string> refuse_host(const HttpRequest& request) const;
  // For requests that change state: refused when the browser marks them as
  // coming from another site, or their Origin is not one of the allowed hosts.
  std::optional<std::string> refuse_state_change(const HttpRequest& request) const;

 private:
  bool allowed(const std::string& key) const;
  std::vector<std::string> hosts_;
};

// The extra hosts of this process: the public address the proxy settings
// give for `port`, and the comma- or blank-separated PARTWELL_ALLOWED_HOSTS.
std::vector<std::string> configured_dashboard_hosts(std::uint16_t port);

}  // namespace pw
