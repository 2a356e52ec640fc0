/*
 * Builds the browser-facing address of a local port from a ProxyEnvironment. Both public functions
 * try the two proxy forms first, then VSCODE_PROXY_URI, then loopback; they differ only in how a
 * URI without the "{{port}}" placeholder is treated. The argument-free forms read this process's
 * variables.
 */
#include "dashboard_client/public_url.h"

#include <fmt/format.h>

#include "core/build_config.h"
#include "core/environment.h"
#include "core/runtime_settings.h"
#include "core/text.h"

namespace pw {

namespace {

constexpr const char* kPortPlaceholder = "{{port}}";

// The two proxy forms both addresses share; nullopt when neither applies.
std::optional<std::string> proxied(const ProxyEnvironment& env, std::uint16_t port) {
  // The proxy host wins over the slug; an empty value still selects this form, since presence is
  // what counts.
  if (env.proxy_host) return fmt::format("https://{}/proxy/{}/", *env.proxy_host, port);
  if (env.container_slug) return fmt::format("https://{}.{}/proxy/{}/", *env.container_slug, env.container_domain, port);
  return std::nullopt;
}

std::string loopback(std::uint16_t port) { return loopback_url(port, "/"); }

}  // namespace

ProxyEnvironment ProxyEnvironment::from_environment() {
  return {env_text("RUVO_PROXY_HOST"), env_text("RUVO_CONTAINER_SLUG"), env_text("VSCODE_PROXY_URI"),
          PARTWELL_CONTAINER_DOMAIN};
}

std::string public_url(const ProxyEnvironment& env, std::uint16_t port) {
  if (auto url = proxied(env, port)) return *url;
  if (env.vscode_proxy_uri && contains(*env.vscode_proxy_uri, kPortPlaceholder))
    return replace_all(*env.vscode_proxy_uri, kPortPlaceholder, std::to_string(port));
  return loopback(port);
}

std::string dashboard_window_url(const ProxyEnvironment& env, std::uint16_t dashboard_port) {
  if (auto url = proxied(env, dashboard_port)) return *url;
  // Without the placeholder, replace_all changes nothing and the URI is returned as it stands.
  if (env.vscode_proxy_uri) return replace_all(*env.vscode_proxy_uri, kPortPlaceholder, std::to_string(dashboard_port));
  return loopback(dashboard_port);
}

std::string public_url(std::uint16_t port) { return public_url(ProxyEnvironment::from_environment(), port); }

std::string dashboard_window_url() {
  return dashboard_window_url(ProxyEnvironment::from_environment(), dashboard_port());
}

}  // namespace pw
