/*
 * Keeps the host keys the dashboard answers to and judges each request against them. The
 * constructor gathers loopback names with the port, the bound address and the extra hosts, then
 * sorts and deduplicates them. refuse_host checks Host alone; refuse_state_change checks
 * Sec-Fetch-Site and Origin. configured_dashboard_hosts supplies the extra hosts from the proxy
 * settings and PARTWELL_ALLOWED_HOSTS.
 */
#include "serve/request_origin.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/environment.h"
#include "core/text.h"
#include "core/url.h"
#include "dashboard_client/public_url.h"

namespace pw {

namespace {

// How an allowed host is kept and looked up: "host:port", or "host" for a
// name given without a port (it then matches a Host header without one).
std::string host_key(const Url& url, bool with_port) { return with_port ? url.host + ":" + url.port : url.host; }

// An extra host: a URL (its host and port, the port also made explicit for
// the scheme's default, so that "https://h" and "h:443" name the same place)
// or "host[:port]".
void add_extra_host(std::vector<std::string>& hosts, std::string_view text) {
  // Text with a scheme is read as a URL and anything else as a Host header; text that neither
  // accepts adds nothing.
  auto url = text.find("://") != std::string_view::npos ? parse_url(text) : parse_host_header(text);
  if (!url) return;
  hosts.push_back(host_key(*url, !url->port.empty()));
  // Only a URL gets the second key; a bare "h" stays portless and matches only a Host without a
  // port.
  if (url->port.empty() && text.find("://") != std::string_view::npos && url->effective_port())
    hosts.push_back(url->host_and_port());
}

bool repeats(const HttpRequest& request, std::string_view name) {
  return std::find(request.repeated_headers.begin(), request.repeated_headers.end(), name) !=
         request.repeated_headers.end();
}

}  // namespace

RequestOrigin::RequestOrigin(std::uint16_t port, const std::string& bound_address,
                             const std::vector<std::string>& extra_hosts) {
  // Loopback keys always carry the port, so a bare "localhost" Host matches only if an extra host
  // adds it.
  for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) hosts_.push_back(fmt::format("{}:{}", name, port));
  if (!bound_address.empty()) {
    std::string address = ascii_lower(bound_address);
    // An IPv6 address is bracketed like the [::1] entry, so both spellings give the same key.
    if (address.find(':') != std::string::npos && address.front() != '[') address = "[" + address + "]";
    hosts_.push_back(fmt::format("{}:{}", address, port));
  }
  for (const auto& extra : extra_hosts) add_extra_host(hosts_, extra);
  std::sort(hosts_.begin(), hosts_.end());
  hosts_.erase(std::unique(hosts_.begin(), hosts_.end()), hosts_.end());
}

bool RequestOrigin::allowed(const std::string& key) const {
  return std::find(hosts_.begin(), hosts_.end(), key) != hosts_.end();
}

std::optional<std::string> RequestOrigin::refuse_host(const HttpRequest& request) const {
  // headers keeps only the last copy, so a repeated Host is refused rather than judged by one of
  // its values.
  if (repeats(request, "host")) return std::string("a request with more than one Host header is refused");
  auto host = request.header("Host");
  if (!host) return std::nullopt;
  if (trim(*host).empty()) return std::string("a request with an empty Host is refused");
  auto url = parse_host_header(*host);
  if (url && allowed(host_key(*url, !url->port.empty()))) return std::nullopt;
  return fmt::format("host {} is not served here (add it to PARTWELL_ALLOWED_HOSTS to allow it)", trim(*host));
}

std::optional<std::string> RequestOrigin::refuse_state_change(const HttpRequest& request) const {
  if (repeats(request, "origin") || repeats(request, "sec-fetch-site")) return std::string("cross-site request refused");
  if (auto site = request.header("Sec-Fetch-Site")) {
    std::string value = ascii_lower(trim(*site));
    // "none" is what the browser sends for a request the user started directly, such as typing the
    // address.
    if (value != "same-origin" && value != "none") return std::string("cross-site request refused");
  }
  if (auto origin = request.header("Origin")) {
    auto url = parse_url(*origin);
    bool web_scheme = url && (url->scheme == "http" || url->scheme == "https");
    // An Origin passes only with an http or https scheme, no user info, and a host that matches a
    // key as written or with its port made explicit; one that fails to parse is refused.
    bool known = web_scheme && !url->has_userinfo &&
                 (allowed(host_key(*url, !url->port.empty())) || allowed(url->host_and_port()));
    if (!known) return std::string("cross-site request refused");
  }
  // A request with neither header, such as one from curl, passes here and is left to the Host
  // check.
  return std::nullopt;
}

std::vector<std::string> configured_dashboard_hosts(std::uint16_t port) {
  std::vector<std::string> hosts;
  ProxyEnvironment env = ProxyEnvironment::from_environment();
  hosts.push_back(public_url(env, port));
  hosts.push_back(dashboard_window_url(env, port));
  if (auto listed = env_text("PARTWELL_ALLOWED_HOSTS")) {
    std::string word;
    // The appended comma flushes the last word; commas, spaces and tabs all separate and empty
    // words are dropped, so "a.lan, b.lan:9000" gives two hosts.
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
