/*
 * Gets the dashboard running and visible. First it probes the server and, when nothing answers,
 * starts it in the background and polls. Then it shows the page on one surface: a workspace
 * webview tab opened by command, a tab in the bridge's native browser window, or a pup window.
 * DashboardPlatform carries the port, log file, program and the callables for probing, preference
 * and URL, so each step can be given replacements. ensure_dashboard_tab is a separate native-only
 * path that also may switch the desktop to a Chrome profile before opening.
 */
#include "dashboard_client/dashboard_surface.h"

#include "core/environment.h"
#include "core/runtime_settings.h"
#include "core/text.h"
#include "dashboard_client/dashboard_probe.h"
#include "dashboard_client/public_url.h"
#include "dashboard_client/surface_preference.h"
#include "desktop_bridge/bridge_reply.h"
#include "desktop_bridge/pup_session_state.h"
#include "desktop_bridge/session_names.h"
#include "tools/sibling_tools.h"

namespace pw {

namespace {

using namespace std::chrono_literals;

// 20 probes spaced 150 ms apart give the roughly three seconds named in the start error.
constexpr int kStartProbes = 20;
constexpr auto kStartProbeInterval = 150ms;

// Always the loopback address, whatever proxy the environment describes.
std::string local_dashboard_url(std::uint16_t port) { return loopback_url(port, "/"); }

// The URLs of the session's tabs; none when the desktop cannot list them.
std::vector<std::string> session_tab_urls(BridgeClient& bridge, const std::string& session) {
  std::vector<std::string> urls;
  // A failed call counts as no tabs, so callers go on to open one instead of failing.
  auto reply = bridge.browser_call("list_tabs", {{"sessionId", session}});
  if (!reply) return urls;
  auto tabs = reply_field(*reply, "tabs");
  // A reply without a "tabs" array also gives none; tabs without a text "url" are skipped.
  if (!tabs || !tabs->is_array()) return urls;
  for (const auto& tab : *tabs)
    if (const std::string* url = json_string(tab, "url")) urls.push_back(*url);
  return urls;
}

bool open_webview_tab(Reporter& out, const DashboardPlatform& platform) {
  // The workspace application runs beside us on the same machine, so the
  // local address is right for it whatever proxy the browser needs.
  auto ran = platform.machine.run_on_terminal(tools::workspace_tab_open(local_dashboard_url(platform.port)));
  // Both a command that cannot run and one that exits unsuccessfully return false, which sends
  // ensure_dashboard to the pup fallback.
  if (!ran || !ran->success()) return false;
  out.ok("opened dashboard in Vantio webview tab");
  return true;
}

}  // namespace

DashboardPlatform DashboardPlatform::system(Machine machine) {
  DashboardPlatform p;
  p.machine = std::move(machine);
  p.port = dashboard_port();
  p.log_file = runtime_dir() / "pw-dashboard.log";
  auto self = self_executable_path();
  // When the executable's own path cannot be found, the program name is used as it stands.
  p.program = self ? self->string() : "ruvo-partwell";
  // These lambdas read the probe, the preference file and the environment at each call, not once
  // here, so every check sees the current state.
  p.reachable = [] { return dashboard_reachable(); };
  p.prefers_webview = [] { return surface_is_webview(); };
  p.window_url = [] { return dashboard_window_url(); };
  p.env = env_text;
  return p;
}

Status ensure_dashboard(Reporter& out, BridgeClient& bridge, const DashboardPlatform& platform, bool force) {
  if (platform.reachable()) {
    out.ok("dashboard server already running on :{}", platform.port);
  } else {
    out.warn("dashboard server not running; starting it...");
    // A server that does not start ends the call with its error; nothing is opened.
    if (auto started = start_dashboard_server(out, platform); !started) return started;
  }
  if (platform.prefers_webview()) {
    if (open_webview_tab(out, platform)) return success();
    out.warn("ruvo-cli workspace tab-open failed — falling back to pup");
    // The fallback passes force as false, so an already open pup window is focused rather than
    // opened a second time.
    return open_dashboard_window(out, bridge, platform, false);
  }
  return open_dashboard_window(out, bridge, platform, force);
}

Status ensure_dashboard(Reporter& out, std::ostream& err, const Machine& machine, bool force) {
  BridgeClient bridge = BridgeClient::from_environment(out, err);
  return ensure_dashboard(out, bridge, DashboardPlatform::system(machine), force);
}

Status start_dashboard_server(Reporter& out, const DashboardPlatform& platform) {
  auto spawned = platform.machine.start_detached(tools::partwell_serve(platform.program, platform.port), platform.log_file);
  // The spawn's own message is kept after the "spawn serve" prefix.
  if (!spawned) return Error(fmt::format("spawn serve: {}", spawned.error().message()));
  for (int probe = 0; probe < kStartProbes; ++probe) {
    // The pause comes before each probe, so the first check is made 150 ms after the spawn.
    platform.machine.pause(kStartProbeInterval);
    if (platform.reachable()) break;
  }
  // The outcome rests on this last probe, made after the loop whether it ended early or ran all 20
  // rounds.
  if (!platform.reachable())
    return Error(fmt::format("dashboard server failed to start within 3s — see {}", platform.log_file.string()));
  out.ok("dashboard server up on {}", local_dashboard_url(platform.port));
  return success();
}

// Three cases in order: a backend whose windows nobody sees gets only the printed address, the
// native surface gets a tab in the main session, and everything else gets the pup window.
Status open_dashboard_window(Reporter& out, BridgeClient& bridge, const DashboardPlatform& platform, bool force) {
  // A headless browser would hold the page where nobody can see it, and keep
  // running for nothing: the user opens the address themselves.
  if (bridge.backend().nobody_sees_windows()) {
    out.warn("no display here: the dashboard is not opened in the built-in headless browser — open {} in your "
             "browser to watch the batch",
             platform.window_url());
    return success();
  }
  if (bridge.surface().native) {
    std::string url = platform.window_url();
    // Only the proxied address is recognised here; a local tab is opened
    // again, which ensure_dashboard_tab (that also accepts it) avoids.
    const std::string proxied = fmt::format("/proxy/{}/", platform.port);
    // With port 8787 the marker is "/proxy/8787/", so only tabs opened through the proxy are
    // found; force skips the search entirely.
    if (!force)
      for (const auto& tab : session_tab_urls(bridge, kMainSession))
        if (contains(tab, proxied)) {
          out.ok("dashboard is tab 1 of the ruvo-partwell window (native browser)");
          return success();
        }
    // Any bridge error is returned as it stands.
    auto opened = bridge.browser_call("open_window", {{"sessionId", kMainSession}, {"url", url}});
    if (!opened) return opened.error();
    out.ok("opened the ruvo-partwell dashboard as tab 1 of your native browser window");
    return success();
  }

  PupSessionState state = pup_session_state(bridge, out, kDashboardSession);
  // Any state other than Open, or force, leads to opening a new window.
  if (!force && state == PupSessionState::Open) {
    out.ok("dashboard pup window '{}' already open", kDashboardSession);
    (void)bridge.browser_focus_window(kDashboardSession);
    return success();
  }
  auto opened = bridge.browser_open_window(kDashboardSession, kPupProfile, platform.window_url());
  // The desktop command could not be run at all.
  if (!opened) return Error(fmt::format("could not run ruvo-desktop: {}", opened.error().message()));
  if (!opened->success()) {
    // The command ran but reported failure: its standard output is quoted, or its error output
    // when that is empty, decoded lossily so invalid UTF-8 cannot stop the message.
    std::string said = lossy_utf8(opened->out);
    if (said.empty()) said = lossy_utf8(opened->err);
    return Error(fmt::format("browser_open_window failed: {}", said));
  }
  out.ok("opened dashboard in pup at {}", platform.window_url());
  (void)bridge.browser_focus_window(kDashboardSession);
  return success();
}

Status ensure_dashboard_tab(BridgeClient& bridge, std::ostream& err, const DashboardPlatform& platform) {
  // Pup needs no tab here, so other surfaces succeed without any call.
  if (!bridge.surface().native) return success();
  const std::string proxied = fmt::format("/proxy/{}/", platform.port);
  const std::string local = fmt::format(":{}/", platform.port);
  for (const auto& tab : session_tab_urls(bridge, kMainSession))
    if (contains(tab, proxied) || contains(tab, local)) return success();

  // The isolated window opens in whichever profile the desktop drives; the
  // user's Chrome profile carries their logins. A failure here only means
  // the window opens where it would anyway.
  if (auto profiles = bridge.browser_call("profiles", OrderedJson::object()))
    if (auto profile = chrome_profile_to_drive(*profiles)) {
      (void)bridge.browser_call("use_profile", {{"profile", *profile}});
      // Only a note: the result of use_profile is not checked, and the window is opened either
      // way.
      err << "[ruvo-partwell] driving your Chrome profile '" << *profile << "'\n";
      // Flushed so the note shows before the possibly slow open_window call returns.
      err.flush();
    }

  auto opened = bridge.browser_call("open_window",
                                    {{"sessionId", kMainSession}, {"url", dashboard_tab_url(platform.port, platform.env)}});
  if (!opened) return opened.error();
  return success();
}

Status ensure_dashboard_tab(BridgeClient& bridge, std::ostream& err, const Machine& machine) {
  return ensure_dashboard_tab(bridge, err, DashboardPlatform::system(machine));
}

std::optional<std::string> chrome_profile_to_drive(const Json& profiles_reply) {
  Json reply = profiles_reply;
  // The desktop may wrap its answer as JSON text in "output"; parsed text replaces the reply,
  // while text that does not parse leaves the outer reply in use.
  if (const std::string* output = json_string(profiles_reply, "output"))
    if (auto inner = parse_json(*output)) {
      // Wrapped JSON that is not an object means no profile.
      if (!inner->is_object()) return std::nullopt;
      reply = std::move(*inner);
    }
  if (const std::string* active = json_string(reply, "active"))
    if (active->starts_with("chrome")) return std::nullopt;  // "chrome", "chrome-beta", …
  const Json* profiles = json_member(reply, "profiles");
  if (!profiles || !profiles->is_array()) return std::nullopt;
  for (const auto& entry : *profiles) {
    if (!entry.is_object()) continue;
    const std::string* browser = json_string(entry, "browser");
    if (!browser || *browser != "chrome") continue;
    const Json* live = json_member(entry, "live");
    // A missing or non-boolean "live" counts as live; only an explicit false skips the entry.
    if (live && live->is_boolean() && !live->get<bool>()) continue;
    const std::string* profile = json_string(entry, "profile");
    // The first live Chrome entry decides: without a text "profile" the answer is none, and later
    // entries are not tried. Example: [{browser "chrome", live false, profile "A"}, {browser
    // "chrome", profile "B"}] gives "B".
    if (!profile) return std::nullopt;
    return *profile;
  }
  return std::nullopt;
}

std::string dashboard_tab_url(std::uint16_t port, const EnvLookup& env) {
  // The window's address, without the container-slug step.
  ProxyEnvironment proxy{env("RUVO_PROXY_HOST"), std::nullopt, env("VSCODE_PROXY_URI"), ""};
  return dashboard_window_url(proxy, port);
}

}  // namespace pw
