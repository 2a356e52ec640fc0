#include "local_browser/browser_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <optional>
#include <thread>

#include "local_browser/host_clients.h"
#include "local_browser/host_socket.h"
#include "local_browser/local_files.h"
#include "core/file_io.h"
#include "core/base64.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "core/url.h"
#include "creds/url_credentials.h"

namespace pw {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

BridgeAnswer BridgeAnswer::failure(const std::string& message, const Json& json) {
  Json reply = json.is_object() ? json : Json::object();
  reply["ok"] = false;
  if (!reply.contains("error")) reply["error"] = message;
  return {1, to_compact_json(reply), message + "\n"};
}

namespace {

// A URL split around its user information: "https://u:p@host/x" gives
// ("https://host/x", "u", "p"). Without user information `user` is empty.
struct SplitUrl {
  std::string url;
  std::string user;
  std::string password;
  bool had_login = false;
};

SplitUrl split_login(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->has_userinfo) return {url, "", "", false};
  return {parsed->without_userinfo(), parsed->username(), parsed->password(), true};
}

std::string argument_text(const Json& argument, const char* key) {
  const std::string* value = json_string(argument, key);
  return value ? *value : std::string();
}

// A session id as part of a file name: letters, digits, "-" and "_" only.
std::string file_safe(const std::string& text) {
  std::string out;
  for (char c : text) out.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_');
  return out.empty() ? "tab" : out;
}

Error no_session(const std::string& session) {
  return Error(fmt::format("no open window for session \"{}\"", session));
}

// The program's own browsing window and the agent's scrape window are one
// window here. Nobody can click in a headless window, so the agent's `scrape`
// commands must reach the page another command opened and waits on (the
// vendor page `refetch` watches a download from, the maker's page `mfr-probe`
// asks the agent to walk); headed, the user sees the agent work in the window
// they are looking at. The dashboard keeps a window of its own.
constexpr const char* kMainWindow = "ruvo-partwell";
constexpr const char* kScrapeWindow = "ruvo-partwell-scrape";

std::string window_of(const std::string& session) { return session == kScrapeWindow ? kMainWindow : session; }

// "scheme://host:port" of a URL, empty for one that has no host (about:,
// data:, the browser's own error pages).
std::string origin_of(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return "";
  return parsed->origin();
}

}  // namespace

BrowserHost::BrowserHost(ChromiumSettings settings, fs::path folder, fs::path downloads)
    : settings_(std::move(settings)), folder_(std::move(folder)), downloads_(std::move(downloads)) {}

BrowserHost::~BrowserHost() { close_browser(); }

int BrowserHost::browser_fd() const { return pipe_ && !pipe_->closed() ? pipe_->read_fd() : -1; }

bool BrowserHost::browser_alive() {
  if (!pipe_ || pipe_->closed()) return false;
  if (child_has_ended(chromium_.pid)) return false;
  return true;
}

void BrowserHost::close_browser() {
  if (!pipe_) return;
  if (!pipe_->closed()) (void)pipe_->call("Browser.close", Json::object(), "", 5s);
  pipe_.reset();
  // Give it a moment to save the profile, then make sure it is gone.
  for (int i = 0; i < 50 && !child_has_ended(chromium_.pid); ++i) std::this_thread::sleep_for(100ms);
  if (!child_has_ended(chromium_.pid)) {
    ::kill(chromium_.pid, SIGKILL);
    ::waitpid(chromium_.pid, nullptr, 0);
  }
  chromium_ = {};
  sessions_.clear();
  attached_.clear();
}

// A Chromium left over from a host that was killed still holds the profile
// and would turn a new start away. It ends by itself a moment after its pipe
// closed; wait for that (only for our own browser on our own profile).
void BrowserHost::wait_for_leftover_browser() {
  auto text = read_file(folder_ / "chromium.pid");
  if (!text) return;
  int pid = std::atoi(text->c_str());
  if (pid <= 0) return;
  auto ours = [&] {
    auto cmdline = read_file(fmt::format("/proc/{}/cmdline", pid));
    return cmdline && contains(*cmdline, "--remote-debugging-pipe") &&
           contains(*cmdline, "--user-data-dir=" + settings_.profile.string());
  };
  for (int i = 0; i < 150 && ours(); ++i) std::this_thread::sleep_for(100ms);
  if (ours()) ::kill(pid, SIGKILL);
}

Status BrowserHost::ensure_browser() {
  if (browser_alive()) return success();
  if (pipe_) {
    fmt::print(stderr, "browser-host {}: the browser (pid {}) has gone; starting it again\n", ::getpid(), chromium_.pid);
    close_browser();
  }
  if (auto prepared = prepare_profile_folder(settings_.profile); !prepared) return prepared;
  wait_for_leftover_browser();
  auto child = spawn_with_pipe_pair(chromium_argv(settings_), folder_ / "chromium.log");
  if (!child) return child.error().context(fmt::format("starting {}", settings_.program));
  chromium_ = *child;
  (void)write_file_atomic(folder_ / "chromium.pid", std::to_string(chromium_.pid) + "\n", 0600);
  // The host's log (its standard error) says what happened to the browser;
  // it never names a page, which may carry a login.
  fmt::print(stderr, "browser-host {}: started {} (pid {}, {})\n", ::getpid(), settings_.program, chromium_.pid,
             settings_.headless ? "headless" : "headed");
  pipe_ = std::make_unique<DevtoolsPipe>(chromium_.to_child, chromium_.from_child);
  pipe_->on_event([this](const Json& event) {
    on_event(event);
    return false;
  });
  auto version = pipe_->call("Browser.getVersion", Json::object(), "", 30s);
  if (!version) {
    auto why = version.error();
    close_browser();
    return why.context(fmt::format("{} did not answer on its debugging pipe (see {})", settings_.program,
                                   (folder_ / "chromium.log").string()));
  }
  std::error_code ec;
  fs::create_directories(downloads_, ec);
  auto downloads = pipe_->call("Browser.setDownloadBehavior",
                               {{"behavior", "allow"}, {"downloadPath", downloads_.string()}, {"eventsEnabled", true}});
  if (!downloads) return downloads.error();
  return success();
}

void BrowserHost::pump() {
  if (pipe_) {
    pipe_->pump();
    while (pipe_->next_event(0ms)) {
    }
  }
}

// Called for every event as it arrives; only sends, never waits.
void BrowserHost::on_event(const Json& event) {
  const std::string* method = json_string(event, "method");
  if (!method) return;
  const Json* params = json_member(event, "params");
  const std::string* session = json_string(event, "sessionId");
  if (!params || !session) return;
  if (*method == "Fetch.requestPaused") {
    (void)pipe_->send("Fetch.continueRequest", {{"requestId", argument_text(*params, "requestId")}}, *session);
  } else if (*method == "Fetch.authRequired") {
    std::string request_id = argument_text(*params, "requestId");
    std::string url;
    if (const Json* request = json_member(*params, "request")) url = argument_text(*request, "url");
    std::string host = url_host(url);
    // Without a login the page's own 401 answer is shown; a person at a
    // headed browser gets its sign-in prompt instead.
    Json response = {{"response", settings_.headless ? "CancelAuth" : "Default"}};
    std::optional<std::pair<std::string, std::string>> login;
    if (auto known = logins_.find(host); known != logins_.end()) {
      login = known->second;
    } else if (auto vault = load_credentials(); vault) {
      // The vault's own choice of entry for this host, read back out of the
      // URL it would have written.
      SplitUrl split = split_login(embed_credentials(url, *vault));
      if (split.had_login) login = std::make_pair(split.user, split.password);
    }
    // Asked twice for one host within a page load means the login was
    // refused: stop offering it instead of looping.
    if (login && auth_tries_[host]++ < 2)
      response = {{"response", "ProvideCredentials"}, {"username", login->first}, {"password", login->second}};
    (void)pipe_->send("Fetch.continueWithAuth", {{"requestId", request_id}, {"authChallengeResponse", response}},
                      *session);
  } else if (*method == "Page.loadEventFired") {
    auth_tries_.clear();
  }
}

// Vault logins reach sites by answering their authentication challenge, never
// in the address bar: user information is taken off the URL and kept here.
std::string BrowserHost::remember_credentials(const std::string& url) {
  SplitUrl split = split_login(url);
  if (split.had_login) {
    logins_[url_host(split.url)] = {split.user, split.password};
    auth_tries_.erase(url_host(split.url));
  }
  return split.url;
}

Result<std::string> BrowserHost::attach(const std::string& target) {
  if (auto it = attached_.find(target); it != attached_.end()) return it->second;
  auto attached = pipe_->call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
  if (!attached) return attached.error();
  const std::string* session = json_string(*attached, "sessionId");
  if (!session) return Error("attaching to a tab gave no session");
  std::string page = *session;
  for (const char* method : {"Page.enable", "Runtime.enable"})
    if (auto enabled = pipe_->call(method, Json::object(), page); !enabled) return enabled.error();
  auto fetch = pipe_->call("Fetch.enable", {{"handleAuthRequests", true}, {"patterns", Json::array({{{"urlPattern", "*"}}})}}, page);
  if (!fetch) return fetch.error();
  attached_[target] = page;
  return page;
}

Result<Json> BrowserHost::target_infos() {
  auto targets = pipe_->call("Target.getTargets");
  if (!targets) return targets.error();
  const Json* infos = json_member(*targets, "targetInfos");
  return infos && infos->is_array() ? *infos : Json::array();
}

// The session's tabs that are still open (closed ones are forgotten).
std::vector<std::string> BrowserHost::live_tabs(const std::string& session) {
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return {};
  auto infos = target_infos();
  if (!infos) return {};
  std::vector<std::string> live;
  for (const auto& tab : it->second)
    for (const auto& info : *infos)
      if (argument_text(info, "targetId") == tab) live.push_back(tab);
  for (const auto& tab : it->second)
    if (std::find(live.begin(), live.end(), tab) == live.end()) attached_.erase(tab);
  if (live.empty())
    sessions_.erase(it);
  else
    it->second = live;
  return live;
}

// The tab a session's commands act on: its most recently opened live tab.
Result<std::string> BrowserHost::live_tab(const std::string& session) {
  auto tabs = live_tabs(session);
  if (tabs.empty()) return no_session(session);
  return tabs.back();
}

Status BrowserHost::navigate(const std::string& page, const std::string& url) {
  auto sent = pipe_->call("Page.navigate", {{"url", remember_credentials(url)}}, page, 60s);
  if (!sent) return sent.error();
  if (const std::string* error = json_string(*sent, "errorText"); error && !error->empty()) {
    // A link that downloads a file ends its navigation this way: the file is
    // on its way to the Downloads folder and the page stays as it was.
    if (*error == "net::ERR_ABORTED") return success();
    return Error(fmt::format("navigation failed: {}", *error));
  }
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto state = pipe_->call("Runtime.evaluate", {{"expression", "document.readyState"}, {"returnByValue", true}},
                             page, 5s);
    if (state) {
      const Json* result = json_member(*state, "result");
      if (result && result->value("value", "") == "complete") break;
    }
    std::this_thread::sleep_for(100ms);
  }
  return success();
}

Result<std::string> BrowserHost::create_tab(const std::string& session, const std::string& url, bool new_window,
                                            std::string* load_error) {
  Json params = {{"url", "about:blank"}};
  if (new_window && !settings_.headless) params["newWindow"] = true;
  auto created = pipe_->call("Target.createTarget", params);
  if (!created) return created.error();
  const std::string* target = json_string(*created, "targetId");
  if (!target) return Error("the browser opened no tab");
  std::string tab = *target;
  sessions_[session].push_back(tab);
  auto page = attach(tab);
  if (!page) return page.error();
  // Navigating after attaching lets the first request meet its login.
  if (!url.empty() && url != "about:blank")
    if (auto went = navigate(*page, url); !went) {
      if (!load_error) return went.error();
      *load_error = went.error().message();
    }
  return tab;
}

Result<Json> BrowserHost::open_window(const Json& argument) {
  std::string session = window_of(argument_text(argument, "sessionId"));
  std::string url = argument_text(argument, "url");
  if (session.empty()) return Error("open_window needs a sessionId");
  auto tabs = live_tabs(session);
  std::string tab, load_error;
  if (tabs.empty()) {
    // The window is open even when its first page is unreachable: the user
    // sees the browser's error page and the caller can go on (walk the tab
    // elsewhere, wait for a download) instead of being told nothing opened.
    auto created = create_tab(session, url, true, &load_error);
    if (!created) return created.error();
    tab = *created;
  } else {
    tab = tabs.back();
    auto page = attach(tab);
    if (!page) return page.error();
    if (!url.empty())
      if (auto went = navigate(*page, url); !went) load_error = went.error().message();
    (void)pipe_->call("Target.activateTarget", {{"targetId", tab}});
  }
  Json reply{{"ok", true}, {"sessionId", session}, {"tabId", tab}};
  if (!load_error.empty()) reply["loadError"] = load_error;
  return reply;
}

Result<Json> BrowserHost::open_tab(const Json& argument) {
  std::string session = window_of(argument_text(argument, "sessionId"));
  if (session.empty()) return Error("open_tab needs a sessionId");
  auto tab = create_tab(session, argument_text(argument, "url"), live_tabs(session).empty());
  if (!tab) return tab.error();
  return Json{{"ok", true}, {"tabId", *tab}};
}

Result<Json> BrowserHost::list_tabs(const Json& argument) {
  std::string session = window_of(argument_text(argument, "sessionId"));
  auto tabs = live_tabs(session);
  auto infos = target_infos();
  if (!infos) return infos.error();
  Json listed = Json::array();
  for (const auto& tab : tabs)
    for (const auto& info : *infos)
      if (argument_text(info, "targetId") == tab)
        listed.push_back({{"tabId", tab}, {"url", argument_text(info, "url")}, {"title", argument_text(info, "title")}});
  return Json{{"tabs", listed}};
}

Result<Json> BrowserHost::navigate_command(const Json& argument) {
  std::string session = window_of(argument_text(argument, "sessionId"));
  auto tab = live_tab(session);
  if (!tab) return tab.error();
  auto page = attach(*tab);
  if (!page) return page.error();
  if (auto went = navigate(*page, argument_text(argument, "url")); !went) return went.error();
  return Json{{"ok", true}, {"tabId", *tab}};
}

Result<Json> BrowserHost::eval(const Json& argument) {
  auto tab = live_tab(window_of(argument_text(argument, "sessionId")));
  if (!tab) return tab.error();
  auto page = attach(*tab);
  if (!page) return page.error();
  auto evaluated = pipe_->call("Runtime.evaluate",
                               {{"expression", argument_text(argument, "expr")},
                                {"awaitPromise", true},
                                {"returnByValue", true},
                                {"userGesture", true}},
                               *page, 120s);
  if (!evaluated) return evaluated.error();
  if (const Json* thrown = json_member(*evaluated, "exceptionDetails")) {
    std::string text = thrown->value("text", "exception");
    if (const Json* exception = json_member(*thrown, "exception"))
      if (const std::string* description = json_string(*exception, "description")) text = *description;
    return Error(fmt::format("the page threw: {}", text));
  }
  Json value = nullptr;
  if (const Json* result = json_member(*evaluated, "result"))
    if (const Json* v = json_member(*result, "value")) value = *v;
  return Json{{"ok", true}, {"result", value}};
}

Result<Json> BrowserHost::screenshot(const Json& argument) {
  std::string session = argument_text(argument, "sessionId");
  auto tab = live_tab(window_of(session));
  if (!tab) return tab.error();
  auto page = attach(*tab);
  if (!page) return page.error();
  auto shot = pipe_->call("Page.captureScreenshot", {{"format", "png"}}, *page, 60s);
  if (!shot) return shot.error();
  const std::string* data = json_string(*shot, "data");
  if (!data) return Error("the browser sent no picture");
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // Named after the session, never the page: a URL may carry a login.
  fs::path file = folder_ / "screenshots" / fmt::format("{}-{}.png", file_safe(session), now.count());
  if (auto made = make_directories(file.parent_path()); !made) return made.error();
  if (auto written = write_file_atomic(file, base64_decode(*data), 0600); !written) return written.error();
  return Json{{"ok", true}, {"savedTo", file.string()}};
}

// The tab a fetch runs in. The browser loads the file for one of a page's
// frames, and a frame that holds no web page (the browser's error page after
// an unreachable vendor, about:blank) loads nothing. A page of the file's own
// site is best, then any web page of the session's window, then of another
// window, and only then whatever the session shows.
Result<std::string> BrowserHost::fetch_tab(const std::string& session, const std::string& url) {
  auto own = live_tabs(session);
  std::vector<std::string> candidates(own.rbegin(), own.rend());
  std::vector<std::string> others;
  for (const auto& [name, tabs] : sessions_)
    if (name != session) others.push_back(name);
  for (const auto& name : others) {
    auto tabs = live_tabs(name);
    candidates.insert(candidates.end(), tabs.rbegin(), tabs.rend());
  }
  if (candidates.empty()) return create_tab(session, "", false);
  std::map<std::string, std::string> shown;
  if (auto infos = target_infos())
    for (const auto& info : *infos) shown[argument_text(info, "targetId")] = argument_text(info, "url");
  const std::string wanted = origin_of(url);
  for (const auto& tab : candidates)
    if (!wanted.empty() && origin_of(shown[tab]) == wanted) return tab;
  for (const auto& tab : candidates)
    if (!origin_of(shown[tab]).empty()) return tab;
  return candidates.front();
}

// Fetched with the page's own cookies by the browser's network stack, so
// another site's file is not stopped by the page's cross-origin rules.
Result<Json> BrowserHost::fetch_url(const Json& argument) {
  std::string session = window_of(argument_text(argument, "sessionId"));
  std::string url = remember_credentials(argument_text(argument, "url"));
  auto tab = fetch_tab(session, url);
  if (!tab) return tab.error();
  auto page = attach(*tab);
  if (!page) return page.error();
  auto tree = pipe_->call("Page.getFrameTree", Json::object(), *page);
  if (!tree) return tree.error();
  std::string frame;
  if (const Json* frame_tree = json_member(*tree, "frameTree"))
    if (const Json* top = json_member(*frame_tree, "frame")) frame = argument_text(*top, "id");
  auto loaded = pipe_->call("Network.loadNetworkResource",
                            {{"frameId", frame},
                             {"url", url},
                             {"options", {{"disableCache", true}, {"includeCredentials", true}}}},
                            *page, 120s);
  if (!loaded) return loaded.error();
  const Json* resource = json_member(*loaded, "resource");
  if (!resource) return Error("the browser loaded nothing");
  int status = resource->value("httpStatusCode", 0);
  std::string content_type;
  if (const Json* headers = json_member(*resource, "headers"); headers && headers->is_object())
    for (const auto& [name, value] : headers->items())
      if (ascii_lower(name) == "content-type" && value.is_string()) content_type = value.get<std::string>();
  std::string body;
  if (const std::string* stream = json_string(*resource, "stream")) {
    for (;;) {
      auto chunk = pipe_->call("IO.read", {{"handle", *stream}, {"size", 1 << 20}}, *page, 60s);
      if (!chunk) return chunk.error();
      std::string data = chunk->value("data", "");
      body += chunk->value("base64Encoded", false) ? base64_decode(data) : data;
      if (chunk->value("eof", true)) break;
    }
    (void)pipe_->call("IO.close", {{"handle", *stream}}, *page);
  }
  bool ok = resource->value("success", false) && status >= 200 && status < 300;
  Json output = {{"ok", ok}, {"status", status}, {"contentType", content_type}, {"body", base64_encode(body)}};
  if (!resource->value("success", false)) output["error"] = resource->value("netErrorName", "network error");
  return Json{{"ok", true}, {"output", to_compact_json(output)}};
}

Result<Json> BrowserHost::list_windows() {
  Json windows = Json::array();
  std::vector<std::string> names;
  for (const auto& [name, tabs] : sessions_) names.push_back(name);
  for (const auto& name : names) {
    auto tabs = live_tabs(name);
    if (tabs.empty()) continue;
    windows.push_back({{"sessionId", name}, {"tabCount", tabs.size()}});
    if (name == kMainWindow) windows.push_back({{"sessionId", kScrapeWindow}, {"tabCount", tabs.size()}});
  }
  return Json{{"windows", windows}};
}

Result<Json> BrowserHost::rescan() {
  Json live = Json::array();
  std::vector<std::string> names;
  for (const auto& [name, tabs] : sessions_) names.push_back(name);
  for (const auto& name : names)
    if (!live_tabs(name).empty()) {
      live.push_back(name);
      if (name == kMainWindow) live.push_back(kScrapeWindow);
    }
  return Json{{"ok", true}, {"liveSessions", live}};
}

Result<Json> BrowserHost::focus_window(const Json& argument) {
  auto tab = live_tab(window_of(argument_text(argument, "sessionId")));
  if (!tab) return tab.error();
  if (auto activated = pipe_->call("Target.activateTarget", {{"targetId", *tab}}); !activated)
    return activated.error();
  return Json{{"ok", true}};
}

BridgeAnswer BrowserHost::handle(const std::string& command, const Json& argument) {
  std::string word = command;
  if (word.starts_with("browser_")) word = word.substr(8);
  // The one profile this program drives, and no password store ever read.
  if (word == "use_profile") return BridgeAnswer::reply({{"ok", true}, {"profile", "ruvo-partwell"}});
  if (word == "profiles")
    return BridgeAnswer::reply(
        {{"active", "ruvo-partwell"},
         {"profiles", Json::array({{{"browser", "chromium"}, {"profile", "ruvo-partwell"}, {"live", true}}})}});
  if (word == "credentials") return BridgeAnswer::reply({{"credentials", Json::array()}});

  if (auto started = ensure_browser(); !started) {
    return BridgeAnswer::failure(started.error().text());
  }
  Result<Json> reply = run_command(word, command, argument);
  // The browser went away under the command: start it again and try once
  // more, so the caller does not see the crash (its windows are gone, so a
  // command on a session will say so).
  if (!reply && !browser_alive()) {
    if (auto restarted = ensure_browser(); restarted) reply = run_command(word, command, argument);
  }
  if (reply) return BridgeAnswer::reply(*reply);
  const std::string message = reply.error().text();
  Json details = Json::object();
  if (message.starts_with("no open window")) details["errorCode"] = "session_not_found";
  return BridgeAnswer::failure(message, details);
}

Result<Json> BrowserHost::run_command(const std::string& word, const std::string& command, const Json& argument) {
  Result<Json> reply = Error("unknown command " + command);
  if (word == "open_window") reply = open_window(argument);
  else if (word == "open_tab") reply = open_tab(argument);
  else if (word == "list_tabs") reply = list_tabs(argument);
  else if (word == "navigate") reply = navigate_command(argument);
  else if (word == "eval") reply = eval(argument);
  else if (word == "screenshot") reply = screenshot(argument);
  else if (word == "fetch_url") reply = fetch_url(argument);
  else if (word == "list_windows") reply = list_windows();
  else if (word == "rescan") reply = rescan();
  else if (word == "focus_window") reply = focus_window(argument);
  return reply;
}

namespace {

volatile sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

// A folder the host lives in, known by its identity once seen. Gone, or
// another folder in its place, means its owner cleared it away (a user
// cleaning up, a test sandbox removed): the host has no business running on,
// writing a profile nobody will read.
class KeptFolder {
 public:
  explicit KeptFolder(fs::path path) : path_(std::move(path)) {}
  // False once the folder, seen before, is gone or replaced. A folder not yet
  // made (the profile before the browser's first start) is not missed.
  bool still_there() {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return !seen_;
    std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (!seen_) seen_ = id;
    return *seen_ == id;
  }

 private:
  fs::path path_;
  std::optional<std::pair<dev_t, ino_t>> seen_;
};

// One request line to the host and its answer line.
std::string answer_request(BrowserHost& host, const std::string& line) {
  auto request = parse_json(line);
  BridgeAnswer answer = BridgeAnswer::failure("bad request");
  if (request && request->is_object()) {
    const Json* argument = json_member(*request, "argument");
    answer = host.handle(argument_text(*request, "command"), argument ? *argument : Json::object());
  }
  return to_compact_json(Json{{"exit", answer.exit_code}, {"stdout", answer.out}, {"stderr", answer.err}});
}

}  // namespace

Status run_browser_host(std::chrono::seconds idle) {
  auto folder = browser_host_folder();
  if (!folder) return folder.error();
  UniqueFd lock{::open((*folder / "host.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (!lock) return system_error(errno).context("opening the browser host lock");
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return success();  // another host is serving

  auto settings = ChromiumSettings::from_environment();
  if (!settings) return settings.error();
  auto downloads = downloads_folder();
  if (!downloads) return downloads.error();
  fs::path socket_path = host_socket_path(*folder);
  auto listening = listen_on_host_socket(socket_path);
  if (!listening) return listening.error();
  UniqueFd listener{*listening};
  ::signal(SIGPIPE, SIG_IGN);
  // Asked to end, the host still closes Chromium so the profile is saved.
  struct sigaction stop {};
  stop.sa_handler = request_stop;
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGINT, &stop, nullptr);
  (void)write_file_atomic(*folder / "host.pid", std::to_string(::getpid()) + "\n", 0600);

  KeptFolder runtime(*folder), profile(settings->profile);
  BrowserHost host(*settings, *folder, *downloads);
  HostClients clients(
      listener.get(), [&host](const std::string& line) { return answer_request(host, line); },
      to_compact_json(Json{{"exit", 1}, {"stdout", ""}, {"stderr", "refused: another user\n"}}));
  auto last_use = std::chrono::steady_clock::now();
  while (!stop_requested && runtime.still_there() && profile.still_there()) {
    auto idle_left = std::chrono::duration_cast<std::chrono::milliseconds>(last_use + idle - std::chrono::steady_clock::now());
    if (idle_left.count() <= 0) break;
    std::size_t answered = clients.answered();
    auto browser = clients.poll_once(std::min(idle_left, std::chrono::milliseconds(1000)), host.browser_fd());
    if (!browser) break;
    if (*browser) host.pump();
    if (clients.answered() != answered) last_use = std::chrono::steady_clock::now();
  }
  host.close_browser();
  // Only our own socket is taken away: a newer host may already own the path.
  ::unlink(socket_path.c_str());
  return success();
}

}  // namespace pw
