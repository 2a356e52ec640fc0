/*
 * Reads the environment for the dashboard port and runtime folders, falling back to fixed defaults
 * when a variable is unset, empty or unusable.
 */
#include "core/runtime_settings.h"

#include <charconv>

#include <fmt/format.h>

#include "core/environment.h"

namespace pw {

std::uint16_t dashboard_port() {
  auto v = env_raw("PARTWELL_DASHBOARD_PORT");
  if (!v || v->empty()) return kDefaultDashboardPort;
  unsigned port = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
  // The whole text must parse as a number from 1 to 65535: "8080x", "0" and "70000" each give
  // 8786, and a value too large for unsigned fails through ec.
  if (ec != std::errc() || end != v->data() + v->size() || port == 0 || port > 65535) return kDefaultDashboardPort;
  return static_cast<std::uint16_t>(port);
}

std::filesystem::path runtime_dir() {
  auto v = env_raw("PARTWELL_RUNTIME_DIR");
  if (!v || v->empty()) return "/tmp";
  return *v;
}

std::filesystem::path choose_private_runtime_dir(const std::optional<std::string>& partwell_runtime_dir,
                                                 const std::optional<std::string>& xdg_runtime_dir) {
  if (partwell_runtime_dir && !partwell_runtime_dir->empty()) return *partwell_runtime_dir;
  // A relative value such as "run/user" is skipped, so the choice falls to /tmp.
  if (xdg_runtime_dir && !xdg_runtime_dir->empty() && xdg_runtime_dir->front() == '/') return *xdg_runtime_dir;
  return "/tmp";
}

std::filesystem::path private_runtime_dir() {
  return choose_private_runtime_dir(env_raw("PARTWELL_RUNTIME_DIR"), env_raw("XDG_RUNTIME_DIR"));
}

std::string loopback_url(std::uint16_t port, std::string_view path) {
  return fmt::format("http://127.0.0.1:{}{}", port, path);
}

std::string dashboard_local_base() { return loopback_url(dashboard_port()); }

}  // namespace pw
