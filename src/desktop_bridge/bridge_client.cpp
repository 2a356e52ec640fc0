/*
 * Builds the bridge client from the environment and sends every desktop-client call through its
 * one runner, which is wrapped so that the first call answered by a backend other than the desktop
 * client prints that backend's announcement. invoke runs a strict call, and with Recovery::Retry
 * passes the reply to recover. recover retries once on another target for ambiguous_target, or
 * runs a rescan for a lost session and retries only if the session is live again. Each retry goes
 * back through invoke with Recovery::None, so recovery never nests. Native-browser detection and
 * the scrape surface are worked out lazily and cached in the client, and surface() calls
 * native_browser().
 */
#include "desktop_bridge/bridge_client.h"

#include "tools/file_tools.h"

#include <algorithm>
#include <atomic>

#include "core/environment.h"
#include "core/text.h"
#include "desktop_bridge/bridge_backend.h"
#include "desktop_bridge/bridge_reply.h"
#include "desktop_bridge/desktop_call.h"

namespace pw {

namespace {

// Session ids appear in messages as JSON strings, so odd characters show.
std::string json_quoted(const std::string& text) { return to_compact_json(Json(text)); }

}  // namespace

BridgeSettings BridgeSettings::from_environment() {
  BridgeSettings settings;
  settings.browser_choice = env_raw("PARTWELL_BROWSER");
  settings.backend = BridgeBackend::from_environment();
  auto target = env_raw("RUVO_DESKTOP_TARGET");
  // An empty RUVO_DESKTOP_TARGET counts as unset, so delivery_target stays nullopt and never holds
  // an empty string.
  if (target && !target->empty()) settings.delivery_target = target;
  return settings;
}

BridgeClient::BridgeClient(ProcessRunner runner, Reporter& out, std::ostream& err, BridgeSettings settings)
    : runner_(std::move(runner)), out_(out), err_(err), settings_(std::move(settings)) {}

namespace {

// Said once per process, at the first call another backend answers: an agent
// must not take the headless built-in browser for the user's desktop.
ProcessRunner announcing(ProcessRunner runner, const BridgeBackend& backend, Reporter& out) {
  // The desktop client needs no announcement, so its runner is returned unwrapped.
  if (backend.kind == BridgeBackend::Kind::Desktop) return runner;
  // `out` is captured by reference, so the Reporter must outlive every runner built here.
  return [runner = std::move(runner), line = backend.announcement(), &out](const std::vector<std::string>& argv) {
    // The static belongs to the single closure type, so one flag is shared by every runner this
    // function builds and by all threads; exchange lets exactly one call print the line even when
    // calls race.
    static std::atomic<bool> announced{false};
    if (!announced.exchange(true)) out.line("{}", line);
    return runner(argv);
  };
}

}  // namespace

BridgeClient BridgeClient::from_environment(Reporter& out, std::ostream& err) {
  BridgeSettings settings = BridgeSettings::from_environment();
  // Wrapping order matters: bridge_runner redirects desktop-client command lines to the backend
  // first, then announcing wraps that runner so the line prints before the first redirected call.
  ProcessRunner runner = announcing(bridge_runner(settings.backend, system_process_runner()), settings.backend, out);
  return BridgeClient(std::move(runner), out, err, std::move(settings));
}

Result<Json> BridgeClient::invoke(const std::string& command, const OrderedJson& argument,
                                  const std::optional<std::string>& target, Recovery recovery) {
  auto reply = run_desktop_call(runner_, command, argument, target, backend().name());
  // A call that fails outright is returned as it is; only a reply that came back, possibly
  // carrying an error member, can be recovered.
  if (!reply || recovery == Recovery::None) return reply;
  return recover(command, argument, target, std::move(*reply));
}

// Two replies are worth one retry. Several desktops connected and no target
// named: retry on the desktop that has the native browser, else on the first
// connected one. A session the desktop has lost track of: ask it to rescan
// its windows and retry when the session turns up again.
Result<Json> BridgeClient::recover(const std::string& command, const OrderedJson& argument,
                                   const std::optional<std::string>& target, Json reply) {
  const std::string* error = json_string(reply, "error");
  // Only calls made without a target are retried here; a caller that named a target gets its
  // ambiguous_target reply back untouched.
  if (!target && error && *error == "ambiguous_target") {
    // The first use runs native-browser detection through bridge_list, so this step may itself
    // start a desktop-client process.
    std::optional<std::string> pick = native_browser().target;
    if (!pick) {
      // Fallback: the first entry of the reply's `connected` list, if it is a string. With
      // connected ["a", "b"] the retry goes to --target a.
      const Json* connected = json_member(reply, "connected");
      if (connected && connected->is_array() && !connected->empty() && connected->front().is_string())
        pick = connected->front().get<std::string>();
    }
    if (pick) {
      out_.warn("{} {} ambiguous_target; retrying on --target {}", backend().name(), command, *pick);
      // Recovery::None keeps the retry from recovering again, even when it returns a session
      // error.
      return invoke(command, argument, pick, Recovery::None);
    }
  }
  // If no pick was found, control falls through to here, and the reply is checked for a lost
  // session under the separate `errorCode` member.
  const std::string* code = json_string(reply, "errorCode");
  if (code && (*code == "session_not_found" || *code == "session_disconnected")) {
    // Copied because `code` points into `reply`, which is moved into recover_session on the next
    // line.
    std::string code_text = *code;
    return recover_session(command, argument, target, code_text, std::move(reply));
  }
  return reply;
}

Result<Json> BridgeClient::recover_session(const std::string& command, const OrderedJson& argument,
                                           const std::optional<std::string>& target, const std::string& code,
                                           Json reply) {
  std::string session;
  // A missing or non-string sessionId leaves `session` empty, which rules out a successful
  // recovery further down.
  if (auto it = argument.find("sessionId"); it != argument.end() && it->is_string()) session = it->get<std::string>();
  out_.warn("{} {} returned {} for session {}; running rescan", backend().name(), command, code,
            json_quoted(session));

  std::vector<std::string> live;
  // The rescan command is chosen per command, e.g. "nbrowser_navigate" → "nbrowser_rescan". It
  // goes to the same target, with no recovery. If it fails, `live` stays empty.
  auto rescan = invoke(rescan_prefix(command) + "rescan", OrderedJson::object(), target, Recovery::None);
  if (rescan) {
    const Json* sessions = json_member(*rescan, "liveSessions");
    if (sessions && sessions->is_array())
      for (const auto& id : *sessions)
        if (id.is_string()) live.push_back(id.get<std::string>());
  }
  // Recovery needs the exact session id among the rescan's live sessions; an empty id never
  // matches.
  bool recovered = !session.empty() && std::find(live.begin(), live.end(), session) != live.end();
  if (recovered) {
    out_.ok("rescan recovered session {}; retrying {}", json_quoted(session), command);
    return invoke(command, argument, target, Recovery::None);
  }
  std::vector<std::string> shown;
  for (const auto& id : live) shown.push_back(json_quoted(id));
  out_.warn("rescan did not recover {} (live: [{}])", json_quoted(session), join(shown, ", "));
  // The original session error is returned, not the rescan's reply.
  return reply;
}

// A browser command rescans on its own bridge; the unprefixed file commands
// on the scrape surface's.
std::string BridgeClient::rescan_prefix(const std::string& command) {
  if (command.starts_with("nbrowser_")) return "nbrowser_";
  if (command.starts_with("browser_")) return "browser_";
  // Other commands, such as pull_file or desktop_watch_files, rescan on the surface prefix;
  // calling surface() may choose the surface at this point.
  return surface().prefix();
}

std::optional<Json> BridgeClient::bridge_list(const std::optional<std::string>& target) {
  // Runs the runner directly rather than through invoke, so there is no recovery. A process that
  // fails to start yields nullopt; otherwise the result is whatever parse_desktop_stdout makes of
  // the output.
  auto run = runner_(desktop_argv("bridge_list", std::nullopt, target));
  if (!run) return std::nullopt;
  return parse_desktop_stdout(*run);
}

const NativeBrowser& BridgeClient::native_browser() {
  // Cached after the first detection. The lambda goes through runner_, so detection also triggers
  // the announcement.
  if (!native_)
    native_ = detect_native_browser([this](const std::optional<std::string>& target) { return bridge_list(target); });
  return *native_;
}

const ScrapeSurface& BridgeClient::surface() {
  if (!surface_)
    surface_ = choose_scrape_surface(settings_.browser_choice, [this] { return native_browser(); }, err_);
  return *surface_;
}

Result<Json> BridgeClient::browser_call(const std::string& word, const OrderedJson& argument) {
  const ScrapeSurface& s = surface();
  // The surface supplies both the prefix and the target, e.g. "list_tabs" becomes
  // browser_list_tabs or nbrowser_list_tabs.
  return invoke(s.prefix() + word, argument, s.target, Recovery::Retry);
}

Result<Json> BridgeClient::watch_files(const std::string& path, const std::string& glob, std::uint64_t timeout_ms) {
  OrderedJson argument = {{"path", path}, {"glob", glob}, {"timeoutMs", timeout_ms}};
  // The command word has no prefix, but a session-recovery rescan for it still uses the surface
  // prefix.
  return invoke("desktop_watch_files", argument, surface().target, Recovery::Retry);
}

Result<std::string> BridgeClient::pull_file(const std::string& remote_path, const std::string& save_to) {
  OrderedJson argument = {{"filePaths", OrderedJson::array({remote_path})}, {"saveTo", save_to}};
  auto reply = invoke("pull_file", argument, surface().target, Recovery::Retry);
  if (!reply) return reply.error();
  // Only one path is sent, so only the first entry of `files` is read; reply_field looks inside
  // the parsed `output` first, then at the top level.
  if (auto files = reply_field(*reply, "files"); files && files->is_array() && !files->empty())
    if (const std::string* path = json_string(files->front(), "path")) return *path;
  return Error(fmt::format("pull_file returned no path: {}", to_compact_json(*reply)));
}

Result<Json> BridgeClient::delivery_call(const std::string& command, const OrderedJson& argument) {
  // Delivery calls skip invoke, so they get no recovery and ignore the scrape surface; the target
  // comes from the settings.
  return run_delivery_call(runner_, command, argument, settings_.delivery_target);
}

Result<ProcessOutput> BridgeClient::run_unprefixed(const std::string& command, const OrderedJson& argument) {
  // The argument goes as compact JSON with no target, and the process outcome is returned without
  // parsing.
  return runner_(desktop_argv(command, to_compact_json(argument), std::nullopt));
}

Result<ProcessOutput> BridgeClient::browser_eval(const std::string& session, const std::string& expression) {
  return run_unprefixed("browser_eval", {{"sessionId", session}, {"expr", expression}});
}

Result<ProcessOutput> BridgeClient::browser_list_windows() {
  return run_unprefixed("browser_list_windows", OrderedJson::object());
}

Result<ProcessOutput> BridgeClient::browser_rescan() { return run_unprefixed("browser_rescan", OrderedJson::object()); }

Result<ProcessOutput> BridgeClient::browser_open_window(const std::string& session, const std::string& profile,
                                                        const std::string& url) {
  return run_unprefixed("browser_open_window", {{"sessionId", session}, {"profile", profile}, {"url", url}});
}

Result<ProcessOutput> BridgeClient::browser_focus_window(const std::string& session) {
  return run_unprefixed("browser_focus_window", {{"sessionId", session}});
}

bool BridgeClient::desktop_connected() {
  // A runner failure, unparsable output, or a missing or zero `clients` all return false.
  auto run = runner_(tools::desktop_status_probe(kDesktopProgram));
  if (!run) return false;
  auto reply = parse_desktop_stdout(*run);
  if (!reply) return false;
  auto clients = json_uint(*reply, "clients");
  return clients && *clients > 0;
}

}  // namespace pw
