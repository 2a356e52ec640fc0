// Keeping the dashboard on the user's screen while the agent works: start the
// server in the background when nothing answers, then show the page on the
// preferred surface — a webview tab of the workspace application, a tab in
// the isolated window of the user's own browser (when scraping drives that
// browser), or a pup window of the desktop application.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json_text.h"
#include "core/machine.h"
#include "core/reporter.h"
#include "desktop_bridge/bridge_client.h"

namespace pw {

// One environment variable as text; nullopt when unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// What ensuring the dashboard does outside this process, each part
// replaceable so tests can stand in for the server, the clock and the
// workspace application.
struct DashboardPlatform {
  std::uint16_t port = 0;
  std::filesystem::path log_file;  // where the background server's output accumulates
  std::string program;             // what runs `serve`: this program's executable
  Machine machine;                 // the background server, its wait, the workspace tab's command
  std::function<bool()> reachable;
  std::function<bool()> prefers_webview;
  std::function<std::string()> window_url;  // what the pup window or the native tab opens
  EnvLookup env;                            // the proxy variables of the native tab's URL

  // On `machine`: the dashboard port, the runtime folder's log and this
  // user's surface preference.
  static DashboardPlatform system(Machine machine);
};

// Makes sure the dashboard answers and is on screen. `force` opens the
// window (or the native tab) again even when one is found.
Status ensure_dashboard(Reporter& out, BridgeClient& bridge, const DashboardPlatform& platform, bool force);
// The same with this process's bridge and platform on `machine`.
Status ensure_dashboard(Reporter& out, std::ostream& err, const Machine& machine, bool force);

// `<program> serve --port <port>` in the background, then up to about three
// seconds for it to answer.
Status start_dashboard_server(Reporter& out, const DashboardPlatform& platform);

// The page in a pup window, or as a tab of the native browser's isolated
// window, on the surface the bridge chose for scraping. Nothing is opened in
// a built-in browser that runs headless: the address to open is printed.
Status open_dashboard_window(Reporter& out, BridgeClient& bridge, const DashboardPlatform& platform, bool force);

// On the native surface, the dashboard's tab in the isolated window is opened
// when no tab shows it yet, driving the user's Chrome profile when the
// desktop knows one. Nothing to do on pup. Notes go to `err`.
Status ensure_dashboard_tab(BridgeClient& bridge, std::ostream& err, const DashboardPlatform& platform);
Status ensure_dashboard_tab(BridgeClient& bridge, std::ostream& err, const Machine& machine);

// The profile `ensure_dashboard_tab` switches to, from a `profiles` reply:
// none while a Chrome profile is already active, else the first Chrome
// profile not marked dead.
std::optional<std::string> chrome_profile_to_drive(const Json& profiles_reply);

// The URL of the native dashboard tab: behind the container's proxy when
// RUVO_PROXY_HOST or VSCODE_PROXY_URI say so, else local.
std::string dashboard_tab_url(std::uint16_t port, const EnvLookup& env);

}  // namespace pw
