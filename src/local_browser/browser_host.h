// The per-user browser host: a long-lived process (a hidden mode of the
// program) that owns one Chromium and answers the bridge's browser commands
// on a private Unix socket, so windows, tabs and logins outlive each short
// command. It starts Chromium on first need and again when it has died, and
// ends (closing Chromium) after an idle period.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "local_browser/chromium_launch.h"
#include "local_browser/devtools_pipe.h"
#include "core/error.h"
#include "core/json_text.h"
#include "core/process.h"

namespace pw {

// What a bridge command answers, shaped like a run of the desktop client.
struct BridgeAnswer {
  int exit_code = 0;
  std::string out;  // the JSON reply
  std::string err;

  static BridgeAnswer reply(const Json& json) { return {0, to_compact_json(json), ""}; }
  static BridgeAnswer failure(const std::string& message, const Json& json = Json::object());
};

class BrowserHost {
 public:
  BrowserHost(ChromiumSettings settings, std::filesystem::path folder, std::filesystem::path downloads);
  ~BrowserHost();

  BridgeAnswer handle(const std::string& command, const Json& argument);

  // Lets the browser's events (auth challenges, paused requests) through
  // while no command is running.
  void pump();
  int browser_fd() const;
  void close_browser();

 private:
  Status ensure_browser();
  Result<Json> run_command(const std::string& word, const std::string& command, const Json& argument);
  bool browser_alive();
  void wait_for_leftover_browser();
  void on_event(const Json& event);
  Result<std::string> attach(const std::string& target);
  // A first page that fails to load leaves the tab open on the browser's
  // error page; its reason goes to `load_error` when asked for.
  Result<std::string> create_tab(const std::string& session, const std::string& url, bool new_window,
                                 std::string* load_error = nullptr);
  Result<std::string> live_tab(const std::string& session);
  Result<std::string> fetch_tab(const std::string& session, const std::string& url);
  std::vector<std::string> live_tabs(const std::string& session);
  Result<Json> target_infos();
  Status navigate(const std::string& page_session, const std::string& url);
  std::string remember_credentials(const std::string& url);

  Result<Json> open_window(const Json& argument);
  Result<Json> open_tab(const Json& argument);
  Result<Json> list_tabs(const Json& argument);
  Result<Json> navigate_command(const Json& argument);
  Result<Json> eval(const Json& argument);
  Result<Json> screenshot(const Json& argument);
  Result<Json> fetch_url(const Json& argument);
  Result<Json> list_windows();
  Result<Json> rescan();
  Result<Json> focus_window(const Json& argument);

  ChromiumSettings settings_;
  std::filesystem::path folder_;
  std::filesystem::path downloads_;
  PipedChild chromium_;
  std::unique_ptr<DevtoolsPipe> pipe_;
  // bridge session id → its tabs (target ids), oldest first
  std::map<std::string, std::vector<std::string>> sessions_;
  // target id → the protocol session attached to it
  std::map<std::string, std::string> attached_;
  // host → user name and password, learnt from URLs the bridge was handed
  std::map<std::string, std::pair<std::string, std::string>> logins_;
  // auth challenges already answered, so a wrong password is not retried forever
  std::map<std::string, int> auth_tries_;
};

// The hidden host mode: checks the folder, takes the host lock (another live
// host means this one leaves at once), listens and serves until idle.
Status run_browser_host(std::chrono::seconds idle);

}  // namespace pw
