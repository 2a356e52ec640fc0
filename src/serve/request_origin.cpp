#include "serve/request_origin.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/environment.h"
#include "core/text.h"
#include "dashboard_client/public_url.h"

namespace pw {

namespace {

// "scheme://authority/path" → authority; text without a scheme is taken as
// an authority already. Lower-cased; a user-info part is dropped.
std::string authority_of(std::string_view text) {
  std::size_t scheme = text.find("://");
  if (scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  text = text.substr(0, text.find_first_of("/?#"));
  if (auto at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
  return ascii_lower(trim(text));
}

// An authority with its port made explicit for the scheme's default, so that
// "https://h" and "h:443" name the same place.
void add_with_default_port(std::vector<std::string>& hosts, std::string_view url) {
  std::string authority = authority_of(url);
  if (authority.empty()) return;
  hosts.push_back(authority);
  bool bracketed_v6 = !authority.empty() && authority.front() == '[';
  bool has_port = bracketed_v6 ? authority.find("]:") != std::string::npos : authority.find(':') != std::string::npos;
  if (has_port) return;
  bool https = url.substr(0, 8) == "https://";
  bool http = url.substr(0, 7) == "http://";
  if (https) hosts.push_back(authority + ":443");
  if (http) hosts.push_back(authority + ":80");
}

}  // namespace

RequestOrigin::RequestOrigin(std::uint16_t port, const std::string& bound_address,
                             const std::vector<std::string>& extra_hosts) {
  for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) hosts_.push_back(fmt::format("{}:{}", name, port));
  if (!bound_address.empty()) {
    std::string address = ascii_lower(bound_address);
    if (address.find(':') != std::string::npos && address.front() != '[') address = "[" + address + "]";
    hosts_.push_back(fmt::format("{}:{}", address, port));
  }
  for (const auto& extra : extra_hosts) add_with_default_port(hosts_, extra);
  std::sort(hosts_.begin(), hosts_.end());
  hosts_.erase(std::unique(hosts_.begin(), hosts_.end()), hosts_.end());
}

bool RequestOrigin::allowed(std::string_view authority) const {
  std::string wanted = authority_of(authority);
  return std::find(hosts_.begin(), hosts_.end(), wanted) != hosts_.end();
}

std::optional<std::string> RequestOrigin::refuse_host(const HttpRequest& request) const {
  auto host = request.header("Host");
  if (!host) return std::nullopt;
  if (allowed(*host)) return std::nullopt;
  return fmt::format("host {} is not served here (add it to PARTWELL_ALLOWED_HOSTS to allow it)", trim(*host));
}

std::optional<std::string> RequestOrigin::refuse_state_change(const HttpRequest& request) const {
  if (auto site = request.header("Sec-Fetch-Site")) {
    std::string value = ascii_lower(trim(*site));
    if (value != "same-origin" && value != "none") return std::string("cross-site request refused");
  }
  if (auto origin = request.header("Origin")) {
    std::string value = ascii_lower(trim(*origin));
    bool web_scheme = value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
    std::string authority = authority_of(value);
    bool known = allowed(authority);
    if (!known && web_scheme && authority.find(':') == std::string::npos)
      known = allowed(authority + (value.rfind("https://", 0) == 0 ? ":443" : ":80"));
    if (!web_scheme || !known) return std::string("cross-site request refused");
  }
  return std::nullopt;
}

std::vector<std::string> configured_dashboard_hosts(std::uint16_t port) {
  std::vector<std::string> hosts;
  ProxyEnvironment env = ProxyEnvironment::from_environment();
  hosts.push_back(public_url(env, port));
  hosts.push_back(dashboard_window_url(env, port));
  if (auto listed = env_text("PARTWELL_ALLOWED_HOSTS")) {
    std::string word;
    for (char c : *listed + ",") {
      if (c == ',' || c == ' ' || c == '\t') {
        if (!word.empty()) hosts.push_back(word);
        word.clear();
      } else {
        word.push_back(c);
      }
    }
  }
  return hosts;
}

}  // namespace pw
