// Ensuring the dashboard with every outside part replaced: the background
// start and its wait, the webview preference with its fallback, the native
// browser's dashboard tab and the choice of the Chrome profile.
#include "dashboard_client/dashboard_surface.h"

#include <cerrno>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/scripted_runner.h"

namespace pw::test {
namespace {

using Argv = std::vector<std::string>;
using namespace std::chrono_literals;

// The platform's outside parts, scripted and recorded.
struct FakePlatform {
  // Answers are read by index and the index stops at the last entry, so {false, true} reports the
  // server down on the first probe and up on every probe after it.
  std::vector<bool> reachable_answers{true};  // in order; the last one repeats
  // Counts every reachability probe, including the first look taken before any start, so tests can
  // check how many times the server was asked.
  int probes = 0;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<Argv> spawned;
  std::vector<std::filesystem::path> spawn_logs;
  // When set, start_detached still records the argv and log path, then returns this error instead
  // of success.
  std::optional<Error> spawn_error;
  bool webview = false;
  // An int becomes the exit code of the workspace command; an error is returned as the run failure
  // itself, with no output at all.
  Result<int> workspace_result = 0;
  std::vector<Argv> workspace_calls;
  // A missing key yields nullopt, which is not the same as a key present with an empty value.
  std::map<std::string, std::string> env;

  // Every hook captures this object by pointer, so the FakePlatform must outlive the returned
  // DashboardPlatform, and the recorded calls are read back from these fields.
  DashboardPlatform platform() {
    DashboardPlatform p;
    p.port = 8786;
    p.log_file = "/run/pw/pw-dashboard.log";
    p.program = "/opt/pw/ruvo-partwell";
    p.reachable = [this] {
      // With answers {false, true}, probes 0, 1 and 2 read indexes 0, 1 and 1. The vector must
      // hold at least one answer because size() - 1 is the upper bound.
      std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(probes), reachable_answers.size() - 1);
      ++probes;
      return static_cast<bool>(reachable_answers[i]);
    };
    p.machine.start_detached = [this](const Argv& argv, const std::optional<std::filesystem::path>& log) -> Status {
      spawned.push_back(argv);
      // An absent log is recorded as an empty path so that spawn_logs stays index-aligned with
      // spawned.
      spawn_logs.push_back(log.value_or(""));
      if (spawn_error) return *spawn_error;
      return success();
    };
    // Pauses are only recorded, so the wait loop runs at once and its schedule can be compared
    // exactly.
    p.machine.pause = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    p.machine.run_on_terminal = [this](const Argv& argv) -> Result<ProcessOutput> {
      workspace_calls.push_back(argv);
      // This returns the error before any ProcessOutput exists, which is how a ruvo-cli that
      // cannot be started is modelled.
      if (!workspace_result) return workspace_result.error();
      ProcessOutput ran;
      ran.exit_code = *workspace_result;
      return ran;
    };
    p.prefers_webview = [this] { return webview; };
    // The URL is fixed so that tests can match the argument sent to nbrowser_open_window on the
    // native surface.
    p.window_url = [] { return std::string("https://window.test/proxy/8786/"); };
    p.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    return p;
  }
};

// A bridge on a scripted desktop; PARTWELL_BROWSER decides the surface.
struct Harness {
  // browser is passed as the first BridgeSettings value, which chooses the surface; the default
  // "pup" takes the window path.
  explicit Harness(const std::string& browser = "pup")
      : out(out_text), bridge(fake.runner(), out, err_text, BridgeSettings{browser, std::nullopt}) {
    // "native" still asks which desktop has the native browser.
    if (browser == "native")
      fake.on({"ruvo-desktop", "bridge_list"}, finished(R"({"bridges":[{"name":"native-browser","status":"running"}]})"));
  }

  // Each call builds a fresh DashboardPlatform from the current fields, so changes made to
  // platform before the call take effect.
  Status ensure(bool force) { return ensure_dashboard(out, bridge, platform.platform(), force); }
  // The tab step writes its notices to err_text rather than through the Reporter, so its messages
  // are checked on err_text.
  Status tab() { return ensure_dashboard_tab(bridge, err_text, platform.platform()); }

  // The desktop commands that ran, by their command word.
  std::vector<std::string> desktop_words() const {
    std::vector<std::string> words;
    // c.at(1) is the command word that follows the program name. bridge_list calls are left out so
    // that the lists hold only the surface's own commands.
    for (const auto& c : fake.calls())
      if (c.at(1) != "bridge_list") words.push_back(c.at(1));
    return words;
  }

  // Members are built in declaration order, so out_text, err_text and fake exist before out and
  // bridge take them in the initializer list.
  FakePlatform platform;
  ScriptedRunner fake;
  std::ostringstream out_text, err_text;
  Reporter out;
  BridgeClient bridge;
};

// A window list that already holds the dashboard session, so the pup path focuses that window
// rather than opening one.
const std::string kDashboardWindowOpen = R"({"windows":[{"sessionId":"ruvo-partwell-dashboard"}]})";

TEST(EnsureDashboard, RunningServerIsNotStartedAgain) {
  Harness h;
  h.fake.on({"ruvo-desktop", "browser_list_windows"}, finished(kDashboardWindowOpen));
  h.fake.on({"ruvo-desktop", "browser_focus_window"}, finished("{}"));
  ASSERT_TRUE(h.ensure(false));
  EXPECT_TRUE(h.platform.spawned.empty());
  // A single probe shows that the server answered at once, so there was no start and no wait.
  EXPECT_EQ(h.platform.probes, 1);
  EXPECT_EQ(h.out_text.str(),
            "OK: dashboard server already running on :8786\n"
            "OK: dashboard pup window 'ruvo-partwell-dashboard' already open\n");
}

TEST(EnsureDashboard, StartsTheServerAndWaitsUntilItAnswers) {
  Harness h;
  // Not up at first; the third probe after the start answers.
  h.platform.reachable_answers = {false, false, false, true};
  h.fake.on({"ruvo-desktop", "browser_list_windows"}, finished(kDashboardWindowOpen));
  h.fake.on({"ruvo-desktop", "browser_focus_window"}, finished("{}"));
  ASSERT_TRUE(h.ensure(false));
  ASSERT_EQ(h.platform.spawned.size(), 1u);
  EXPECT_EQ(h.platform.spawned[0], (Argv{"/opt/pw/ruvo-partwell", "serve", "--port", "8786"}));
  EXPECT_EQ(h.platform.spawn_logs[0], "/run/pw/pw-dashboard.log");
  // The wait pauses 150ms before each of its probes. The answers at indexes 1 and 2 are false and
  // the one at index 3 is true, so three pauses are recorded.
  EXPECT_EQ(h.platform.sleeps, std::vector<std::chrono::milliseconds>(3, 150ms));
  EXPECT_EQ(h.platform.probes, 5);  // the first look, three while waiting, one to confirm
  EXPECT_EQ(h.out_text.str(),
            "WARN: dashboard server not running; starting it...\n"
            "OK: dashboard server up on http://127.0.0.1:8786/\n"
            "OK: dashboard pup window 'ruvo-partwell-dashboard' already open\n");
}

TEST(EnsureDashboard, ServerThatNeverAnswersFailsAfterTheWait) {
  Harness h;
  h.platform.reachable_answers = {false};
  auto r = h.ensure(false);
  ASSERT_FALSE(r);
  // The 3s in the message is the 20 pauses of 150ms that follow.
  EXPECT_EQ(r.error().message(), "dashboard server failed to start within 3s — see /run/pw/pw-dashboard.log");
  EXPECT_EQ(h.platform.sleeps, std::vector<std::chrono::milliseconds>(20, 150ms));
  // 22 probes are the first look, the 20 probes of the wait and one more after it.
  EXPECT_EQ(h.platform.probes, 22);
  EXPECT_TRUE(h.fake.calls().empty());  // no window for a dashboard that is not there
  EXPECT_EQ(h.out_text.str(), "WARN: dashboard server not running; starting it...\n");
}

TEST(EnsureDashboard, ServerThatCannotBeSpawnedFailsAtOnce) {
  Harness h;
  h.platform.reachable_answers = {false};
  h.platform.spawn_error = system_error(ENOENT);
  auto r = h.ensure(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "spawn serve: No such file or directory");
  // A failed spawn returns before the wait loop, so no pause is recorded.
  EXPECT_TRUE(h.platform.sleeps.empty());
  EXPECT_TRUE(h.fake.calls().empty());
}

TEST(EnsureDashboard, WebviewPreferenceOpensTheWorkspaceTabOnTheLocalUrl) {
  Harness h;
  h.platform.webview = true;
  ASSERT_TRUE(h.ensure(true));
  ASSERT_EQ(h.platform.workspace_calls.size(), 1u);
  EXPECT_EQ(h.platform.workspace_calls[0], (Argv{"ruvo-cli", "workspace", "tab-open", "--url",
                                                 "http://127.0.0.1:8786/", "--title", "ruvo-partwell"}));
  // No desktop command ran, because the webview path succeeded and the window surface was never
  // reached.
  EXPECT_TRUE(h.fake.calls().empty());
  EXPECT_EQ(h.out_text.str(),
            "OK: dashboard server already running on :8786\n"
            "OK: opened dashboard in Vantio webview tab\n");
}

TEST(EnsureDashboard, FailedWebviewFallsBackToTheWindowWithoutForce) {
  // A ruvo-cli that fails and one that cannot be started fall back alike;
  // --force is not carried over, so an open window is only focused.
  for (Result<int> outcome : {Result<int>(1), Result<int>(system_error(ENOENT))}) {
    Harness h;
    h.platform.webview = true;
    // Outcome 1 is a nonzero exit code and ENOENT is a start failure; the test expects the same
    // fallback for both.
    h.platform.workspace_result = outcome;
    h.fake.on({"ruvo-desktop", "browser_list_windows"}, finished(kDashboardWindowOpen));
    h.fake.on({"ruvo-desktop", "browser_focus_window"}, finished("{}"));
    ASSERT_TRUE(h.ensure(true));
    EXPECT_EQ(h.out_text.str(),
              "OK: dashboard server already running on :8786\n"
              "WARN: ruvo-cli workspace tab-open failed — falling back to pup\n"
              "OK: dashboard pup window 'ruvo-partwell-dashboard' already open\n");
    // A focus with no open shows that force was not passed on to the fallback.
    EXPECT_EQ(h.desktop_words(), (std::vector<std::string>{"browser_list_windows", "browser_focus_window"}));
  }
}

TEST(EnsureDashboard, PupWindowThatCannotBeOpenedIsAnError) {
  struct Case {
    Result<ProcessOutput> open;
    std::string message;
  };
  const std::vector<Case> cases = {
      {finished(R"({"ok":false})", 1, "ignored"), R"(browser_open_window failed: {"ok":false})"},
      {finished("", 2, "no desktop"), "browser_open_window failed: no desktop"},
      {system_error(ENOENT), "could not run ruvo-desktop: No such file or directory"},
  };
  // On a nonzero exit the message quotes stdout when there is any, so the stderr "ignored" is
  // dropped, and otherwise it quotes stderr. A run that cannot start names ruvo-desktop and the
  // system error.
  for (const auto& c : cases) {
    Harness h;
    // An empty window list and no live sessions after the rescan make the pup path try to open a
    // window.
    h.fake.on({"ruvo-desktop", "browser_list_windows"}, finished("{}"));
    h.fake.on({"ruvo-desktop", "browser_rescan"}, finished(R"({"liveSessions":[]})"));
    h.fake.on({"ruvo-desktop", "browser_open_window"}, c.open);
    auto r = h.ensure(false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    // No focus for a window that did not open.
    EXPECT_EQ(h.desktop_words().back(), "browser_open_window");
  }
}

TEST(EnsureDashboard, NativeSurfaceLooksForTheProxiedTabOnly) {
  struct Case {
    std::string tabs;
    bool force;
    bool opens;
  };
  const std::vector<Case> cases = {
      {R"({"tabs":[{"url":"https://h.test/proxy/8786/"}]})", false, false},
      // The tab query's payload may come as JSON text in `output`.
      {R"({"output":"{\"tabs\":[{\"url\":\"https://h.test/proxy/8786/#chip\"}]}"})", false, false},
      {R"({"tabs":[{"url":"https://h.test/proxy/8786/"}]})", true, true},
      {R"({"tabs":[{"url":"http://127.0.0.1:8786/"}]})", false, true},
      {R"({"tabs":[]})", false, true},
  };
  for (const auto& c : cases) {
    Harness h("native");
    if (!c.force) h.fake.on({"ruvo-desktop", "nbrowser_list_tabs", R"({"sessionId":"ruvo-partwell"})"}, finished(c.tabs));
    if (c.opens)
      h.fake.on({"ruvo-desktop", "nbrowser_open_window",
                 R"({"sessionId":"ruvo-partwell","url":"https://window.test/proxy/8786/"})"},
                finished("{}"));
    ASSERT_TRUE(h.ensure(c.force)) << c.tabs;
    EXPECT_EQ(h.out_text.str(), "OK: dashboard server already running on :8786\n" +
                                    std::string(c.opens ? "OK: opened the ruvo-partwell dashboard as tab 1 of your "
                                                          "native browser window\n"
                                                        : "OK: dashboard is tab 1 of the ruvo-partwell window "
                                                          "(native browser)\n"))
        << c.tabs;
  }
}

TEST(EnsureDashboard, NativeOpenWindowErrorIsReturned) {
  Harness h("native");
  // The tab listing fails to run, yet the window open is still attempted, and its stderr becomes
  // the returned error.
  h.fake.on({"ruvo-desktop", "nbrowser_list_tabs"}, system_error(ENOENT));
  h.fake.on({"ruvo-desktop", "nbrowser_open_window"}, finished("", 3, "extension gone"));
  auto r = h.ensure(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "ruvo-desktop nbrowser_open_window failed: extension gone");
}

TEST(EnsureDashboardTab, NothingToDoOnPupOrWithATabShowingTheDashboard) {
  {
    Harness h("pup");
    // On the pup surface the tab step runs no desktop command at all.
    ASSERT_TRUE(h.tab());
    EXPECT_TRUE(h.fake.calls().empty());
  }
  for (const std::string url : {"https://h.test/proxy/8786/", "http://127.0.0.1:8786/?chip=X"}) {
    Harness h("native");
    h.fake.on({"ruvo-desktop", "nbrowser_list_tabs"}, finished(R"({"tabs":[{"url":"about:blank"},{"url":")" + url +
                                                                   R"("}]})"));
    ASSERT_TRUE(h.tab()) << url;
    EXPECT_EQ(h.desktop_words(), std::vector<std::string>{"nbrowser_list_tabs"}) << url;
  }
}

TEST(EnsureDashboardTab, DrivesTheChosenChromeProfileThenOpensTheTab) {
  Harness h("native");
  h.platform.env = {{"RUVO_PROXY_HOST", "box.test"}};
  h.fake.on({"ruvo-desktop", "nbrowser_list_tabs"}, finished(R"({"tabs":[{"url":"https://other.test/"}]})"));
  h.fake.on({"ruvo-desktop", "nbrowser_profiles", "{}"},
            finished(R"({"output":"{\"profiles\":[{\"browser\":\"chrome\",\"live\":false,\"profile\":\"Old\"},)"
                     R"({\"browser\":\"chrome\",\"profile\":\"Work\"}]}"})"));
  // use_profile exits 1, yet the step goes on to open the window without reporting it.
  h.fake.on({"ruvo-desktop", "nbrowser_use_profile", R"({"profile":"Work"})"}, finished("", 1, "ignored"));
  h.fake.on({"ruvo-desktop", "nbrowser_open_window", R"({"sessionId":"ruvo-partwell","url":"https://box.test/proxy/8786/"})"},
            finished("{}"));
  ASSERT_TRUE(h.tab());
  EXPECT_EQ(h.err_text.str(), "[ruvo-partwell] driving your Chrome profile 'Work'\n");
  EXPECT_EQ(h.out_text.str(), "");
  EXPECT_EQ(h.desktop_words(), (std::vector<std::string>{"nbrowser_list_tabs", "nbrowser_profiles",
                                                          "nbrowser_use_profile", "nbrowser_open_window"}));
}

TEST(EnsureDashboardTab, ProfilesFailureIsIgnoredAndOpenWindowErrorReturned) {
  Harness h("native");
  h.fake.on({"ruvo-desktop", "nbrowser_list_tabs"}, finished(R"({"tabs":[]})"));
  h.fake.on({"ruvo-desktop", "nbrowser_profiles"}, finished("", 1, "no such command"));
  // With no proxy variables the window opens on the local URL.
  h.fake.on({"ruvo-desktop", "nbrowser_open_window", R"({"sessionId":"ruvo-partwell","url":"http://127.0.0.1:8786/"})"},
            finished("not json"));
  auto r = h.tab();
  ASSERT_FALSE(r);
  // The open's stdout must parse as JSON, so "not json" fails the step even though the command
  // exited 0.
  EXPECT_EQ(r.error().message(), "parsing ruvo-desktop nbrowser_open_window stdout");
  // The profiles lookup failed, so no profile was chosen and no notice is written.
  EXPECT_EQ(h.err_text.str(), "");
}

TEST(ChromeProfileToDrive, ReadsTheProfilesReply) {
  struct Case {
    std::string reply;
    std::optional<std::string> profile;
  };
  // An active value of "chrome" or "chrome-beta" means nothing is chosen, while "chrom" does not
  // stop the choice. Entries that are not objects, or whose browser is not exactly "chrome", are
  // skipped. Only a boolean live:false skips an entry, and a chrome entry whose profile is not a
  // string ends the choice with none. A reply that is an array yields none.
  const std::vector<Case> cases = {
      {R"({"active":"chrome-beta","profiles":[{"browser":"chrome","profile":"A"}]})", std::nullopt},
      {R"({"active":"chrome","profiles":[{"browser":"chrome","profile":"A"}]})", std::nullopt},
      {R"({"active":"chrom","profiles":[{"browser":"chrome","profile":"A"}]})", "A"},
      {R"({"active":"firefox","profiles":[{"browser":"chrome","live":false,"profile":"A"},)"
       R"({"browser":"chrome","profile":"B"}]})",
       "B"},
      {R"({"profiles":["chrome",{"browser":"Chrome","profile":"A"},{"browser":"chrome","live":"no","profile":"C"}]})",
       "C"},
      {R"({"profiles":[{"browser":"chrome","live":true,"profile":7},{"browser":"chrome","profile":"D"}]})",
       std::nullopt},
      {R"({"profiles":[{"browser":"edge","profile":"A"}]})", std::nullopt},
      // The payload inside `output` wins; an `output` that is JSON but not an
      // object stops the choice; one that is not JSON leaves the reply itself.
      {R"({"output":"{\"profiles\":[{\"browser\":\"chrome\",\"profile\":\"In\"}]}",)"
       R"("profiles":[{"browser":"chrome","profile":"Out"}]})",
       "In"},
      {R"({"output":"[1]","profiles":[{"browser":"chrome","profile":"Out"}]})", std::nullopt},
      {R"({"output":"done","profiles":[{"browser":"chrome","profile":"Out"}]})", "Out"},
      {R"([{"browser":"chrome","profile":"A"}])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(chrome_profile_to_drive(Json::parse(c.reply)), c.profile) << c.reply;
}

TEST(DashboardTabUrl, FollowsTheProxyVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string url;
  };
  // RUVO_PROXY_HOST wins over VSCODE_PROXY_URI, and even an empty host is used. Every {{port}} in
  // the URI is replaced, a URI without one is kept as it is, and otherwise the local URL is used.
  const std::vector<Case> cases = {
      {{}, "http://127.0.0.1:8786/"},
      {{{"RUVO_PROXY_HOST", "box.test"}, {"VSCODE_PROXY_URI", "https://v.test/{{port}}/"}},
       "https://box.test/proxy/8786/"},
      {{{"RUVO_PROXY_HOST", ""}}, "https:///proxy/8786/"},
      {{{"VSCODE_PROXY_URI", "https://v.test/p/{{port}}/x{{port}}"}}, "https://v.test/p/8786/x8786"},
      {{{"VSCODE_PROXY_URI", "https://v.test/fixed/"}}, "https://v.test/fixed/"},
      // No container-slug step for the tab.
      {{{"RUVO_CONTAINER_SLUG", "slug"}}, "http://127.0.0.1:8786/"},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // Each case gets its own lookup over its map, and the port is always 8786, which the expected
    // URLs embed.
    EXPECT_EQ(dashboard_tab_url(8786, env), c.url);
  }
}

}  // namespace
}  // namespace pw::test
