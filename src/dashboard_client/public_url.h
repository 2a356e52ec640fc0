// The addresses under which the user's browser reaches servers of this
// container. Behind the hosting service's reverse proxy a local port is only
// reachable through the proxy's own host, so the address is built from
// whichever proxy description the environment carries, falling back to the
// loopback address when there is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pw {

// The proxy description, each variable as text: unset or not valid UTF-8
// counts as absent, an empty value as present.
struct ProxyEnvironment {
  std::optional<std::string> proxy_host;        // RUVO_PROXY_HOST
  std::optional<std::string> container_slug;    // RUVO_CONTAINER_SLUG
  std::optional<std::string> vscode_proxy_uri;  // VSCODE_PROXY_URI, "{{port}}" standing for the port
  std::string container_domain;                 // host-name suffix of the container endpoints

  // This process's variables and the container domain the program was built with.
  static ProxyEnvironment from_environment();
};

// A local server on `port` as the browser reaches it (viewer servers, and the
// dashboard's own base). A VSCODE_PROXY_URI without the "{{port}}"
// placeholder cannot address another port, so it is passed over here.
std::string public_url(const ProxyEnvironment& env, std::uint16_t port);
// The dashboard window's address. Unlike public_url, a VSCODE_PROXY_URI
// without the placeholder is taken as the dashboard's address as it stands.
std::string dashboard_window_url(const ProxyEnvironment& env, std::uint16_t dashboard_port);

// The same from this process's environment; the window URL is for the
// dashboard port of runtime_settings.
std::string public_url(std::uint16_t port);
std::string dashboard_window_url();

}  // namespace pw
