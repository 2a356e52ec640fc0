// Fixed places every process of one installation agrees on: the dashboard's
// local port and the folder for the small state files that are shared across
// invocations (last heartbeat, stage files, the dashboard log). Both can be
// moved through the environment so several installations (or test sandboxes)
// can run side by side on one machine; normally neither variable is set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

inline constexpr std::uint16_t kDefaultDashboardPort = 8786;

// PARTWELL_DASHBOARD_PORT when it holds a port number, else 8786.
std::uint16_t dashboard_port();

// PARTWELL_RUNTIME_DIR when set and not empty, else /tmp.
std::filesystem::path runtime_dir();

// Where a per-user folder of this program goes (the browser host's socket):
// PARTWELL_RUNTIME_DIR when set and not empty; else the session's own
// $XDG_RUNTIME_DIR when it is an absolute path, where no other user can take
// the name first; else /tmp.
std::filesystem::path private_runtime_dir();
std::filesystem::path choose_private_runtime_dir(const std::optional<std::string>& partwell_runtime_dir,
                                                 const std::optional<std::string>& xdg_runtime_dir);

// "http://127.0.0.1:<port><path>": how this machine reaches a local server.
std::string loopback_url(std::uint16_t port, std::string_view path = "");

// "http://127.0.0.1:<port>" for the dashboard port.
std::string dashboard_local_base();

}  // namespace pw
