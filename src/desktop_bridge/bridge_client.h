// The program's one door to the desktop application. Every ruvo-desktop call
// goes through a BridgeClient: the strict calls with their single recovery
// retry, the browser calls on the scrape surface, the file watch and pull,
// the lenient delivery calls, and the few unprefixed pup commands whose
// callers judge the raw outcome themselves.
//
// A client lives for one command (or one dashboard request): it decides the
// scrape surface at the first browser call and keeps it.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "core/error.h"
#include "core/json_text.h"
#include "core/process_runner.h"
#include "core/reporter.h"
#include "desktop_bridge/bridge_backend.h"
#include "desktop_bridge/native_browser.h"
#include "desktop_bridge/scrape_surface.h"

namespace pw {

// What the client takes from the environment, read once.
struct BridgeSettings {
  std::optional<std::string> browser_choice;   // PARTWELL_BROWSER
  std::optional<std::string> delivery_target;  // RUVO_DESKTOP_TARGET when set and not empty
  BridgeBackend backend;                       // who answers the calls (PARTWELL_DESKTOP, PATH)

  static BridgeSettings from_environment();
};

enum class Recovery { None, Retry };

class BridgeClient {
 public:
  // `out` receives the WARN/OK lines of the recovery, `err` the notes about
  // the chosen surface.
  BridgeClient(ProcessRunner runner, Reporter& out, std::ostream& err, BridgeSettings settings);
  // The real thing: child processes and this process's environment. When
  // another backend than the desktop client answers, the first call of the
  // process says which one (one line on `out`).
  static BridgeClient from_environment(Reporter& out, std::ostream& err);

  // Who answers the calls: errors and the recovery lines name it.
  const BridgeBackend& backend() const { return settings_.backend; }

  // One strict call. With Recovery::Retry two replies get one more try:
  // "ambiguous_target" on a call without a target is retried on the desktop
  // with the native browser (else the first connected one), and a session
  // the desktop lost is retried when a rescan finds it again. The retry
  // itself never recovers, so there is at most one; the WARN/OK lines say
  // what happened.
  Result<Json> invoke(const std::string& command, const OrderedJson& argument,
                      const std::optional<std::string>& target, Recovery recovery);

  // The scrape surface, decided at the first call.
  const ScrapeSurface& surface();
  // Detection of the native-browser bridge, run at most once.
  const NativeBrowser& native_browser();

  // `word` after the surface prefix ("navigate" → browser_navigate or
  // nbrowser_navigate), on the surface target, with recovery.
  Result<Json> browser_call(const std::string& word, const OrderedJson& argument);

  // desktop_watch_files on the surface target, with recovery.
  Result<Json> watch_files(const std::string& path, const std::string& glob, std::uint64_t timeout_ms);
  // pull_file on the surface target, with recovery; the local path of the
  // pulled file.
  Result<std::string> pull_file(const std::string& remote_path, const std::string& save_to);

  // A delivery call (KiCad and Fusion bridges), lenient about what comes back.
  Result<Json> delivery_call(const std::string& command, const OrderedJson& argument);

  // `ruvo-desktop <command> <json>` with no target, the outcome as it is: the
  // callers of these decide themselves what a start failure, an exit status
  // or the printed text mean.
  Result<ProcessOutput> run_unprefixed(const std::string& command, const OrderedJson& argument);
  Result<ProcessOutput> browser_eval(const std::string& session, const std::string& expression);
  Result<ProcessOutput> browser_list_windows();
  Result<ProcessOutput> browser_rescan();
  Result<ProcessOutput> browser_open_window(const std::string& session, const std::string& profile,
                                            const std::string& url);
  Result<ProcessOutput> browser_focus_window(const std::string& session);

  // `timeout 3 ruvo-desktop status`: whether a desktop is connected (a
  // positive `clients`). Any failure counts as not connected.
  bool desktop_connected();

 private:
  Result<Json> recover(const std::string& command, const OrderedJson& argument, const std::optional<std::string>& target,
                       Json reply);
  Result<Json> recover_session(const std::string& command, const OrderedJson& argument,
                               const std::optional<std::string>& target, const std::string& code, Json reply);
  std::optional<Json> bridge_list(const std::optional<std::string>& target);
  std::string rescan_prefix(const std::string& command);

  ProcessRunner runner_;
  Reporter& out_;
  std::ostream& err_;
  BridgeSettings settings_;
  std::optional<ScrapeSurface> surface_;
  std::optional<NativeBrowser> native_;
};

}  // namespace pw
