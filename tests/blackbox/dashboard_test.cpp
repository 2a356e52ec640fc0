// The dashboard's surfaces, selfcheck and hint as the agent meets them. A
// stub answers the dashboard probe on the sandbox's port, and ruvo-desktop
// and ruvo-cli are stand-ins.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "heartbeat/heartbeat_record.h"
#include "support/sandbox.h"
#include "support/stub_dashboard.h"

namespace pw::test {
namespace {

using Words = std::vector<std::string>;

std::string port_of(const Sandbox& sb) { return std::to_string(sb.dashboard_port()); }
std::string local_url(const Sandbox& sb) { return "http://127.0.0.1:" + port_of(sb) + "/"; }

// Window list holding both the dashboard session and the fetch session. The two entries are spaced
// differently, yet selfcheck still reports the fetch session open, so the program's lookup does
// not depend on the reply's exact layout.
const std::string kBothWindowsOpen =
    R"({"windows":[{"sessionId":"ruvo-partwell-dashboard"},{"sessionId": "ruvo-partwell"}]})";
// Window list holding only the dashboard's own session. Ensure finds its window here, while
// selfcheck reports the fetch session as not open.
const std::string kDashboardWindowOnly = R"({"windows":[{"sessionId":"ruvo-partwell-dashboard"}]})";

// Pup forced (no bridge detection) and a desktop whose window list is
// `windows`; the rescan finds nothing unless a test adds a rule before.
void pup_desktop(Sandbox& sb, const std::string& windows) {
  sb.set_env("PARTWELL_BROWSER", "pup");
  sb.add_standin("ruvo-desktop");
  sb.standin_rule(desktop_rule("browser_list_windows").out(windows));
  // Rules are consulted in the order they were added, so this failing rescan answers only when no
  // earlier browser_rescan rule matched. A test that wants a successful rescan adds its rule
  // before calling this helper.
  sb.standin_rule(desktop_rule("browser_rescan").exit(1));
  // An empty JSON object is enough for focus and open to count as done; the tests check what was
  // sent, not what came back.
  sb.standin_rule(desktop_rule("browser_focus_window").out("{}"));
  sb.standin_rule(desktop_rule("browser_open_window").out("{}"));
}

// The command word of every ruvo-desktop call, oldest first.
Words desktop_words(const Sandbox& sb) {
  Words words;
  // at(0) is the first argument the program passed, which is the command word. The JSON payloads
  // that follow are checked separately where they matter.
  for (const auto& call : sb.standin_calls("ruvo-desktop")) words.push_back(call.at(0));
  return words;
}

// The heartbeat is written straight into the runtime folder rather than through the heartbeat
// command, so its timestamp can be set to any age.
fs::path heartbeat_file(const Sandbox& sb) { return sb.runtime() / "ruvo-partwell-last-heartbeat.json"; }

// Runs the program with the last heartbeat exactly `age` seconds old when it
// reads the clock: a run during which the second changed is repeated.
RunResult run_with_heartbeat_age(const Sandbox& sb, const std::vector<std::string>& args, std::uint64_t age,
                                 const std::string& mpn, const std::string& stage) {
  // Ages are whole seconds, so the age is exact only if the program reads the same second as the
  // one taken here. With before = 1000 and age 61 the stored time is 939; if the run ends at 1001
  // the program may have seen 62, so that result is thrown away and the run repeated, up to 20
  // times.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::uint64_t before = unix_now_seconds();
    sb.write(heartbeat_file(sb), heartbeat_body({mpn, stage, before - age}));
    RunResult r = sb.run(args);
    if (unix_now_seconds() == before) return r;
  }
  // ADD_FAILURE marks the test failed without aborting it. The default-constructed result then
  // fails the caller's own expectations as well.
  ADD_FAILURE() << "the clock moved during every run";
  return {};
}

// The cases give the reading rules. A missing file, an unknown word, broken JSON, a non-string
// value or a non-object document all mean pup. The word is trimmed and lower-cased, the alias that
// set-surface accepts also reads as webview, and extra keys are ignored.
TEST(DashboardSurface, ReadsThePreferenceFile) {
  struct Case {
    std::optional<std::string> file;
    std::string surface;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "pup"},
      {R"({"surface": "  WebView \t"})", "webview"},
      {R"({"surface": "Vantio", "other": 1})", "webview"},
      {R"({"surface": "pup"})", "pup"},
      {R"({"surface": "tab"})", "pup"},
      {R"({"surface": "webview")", "pup"},
      {"{}", "pup"},
      {R"({"surface": ["webview"]})", "pup"},
      {R"(["webview"])", "pup"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    // Only cases with content get a file, so the first case also covers a config folder that was
    // never created.
    if (c.file) sb.write(sb.config_dir() / "dashboard.json", *c.file);
    auto r = sb.run({"dashboard", "surface"});
    EXPECT_EQ(r.exit_code, 0);
    // The hint line is part of every successful answer. Because all cases share one loop, the
    // streamed file text names the case that failed.
    EXPECT_EQ(r.out, "dashboard surface: " + c.surface +
                         "\nHINT: change with `ruvo-partwell dashboard set-surface pup|webview`\n")
        << c.file.value_or("(no file)");
  }
}

TEST(DashboardSurface, WithoutHomeTheSurfaceIsPupAndCannotBeSet) {
  Sandbox sb;
  // Without HOME, reading the surface falls back to pup, while set-surface refuses with an error
  // on stderr and nothing on stdout.
  sb.unset_env("HOME");
  auto r = sb.run({"dashboard", "surface"});
  EXPECT_EQ(r.exit_code, 0);
  // rfind at position 0 is a prefix test. Only the first line is pinned here; the hint that
  // follows is covered by ReadsThePreferenceFile.
  EXPECT_EQ(r.out.rfind("dashboard surface: pup\n", 0), 0u) << r.out;

  r = sb.run({"dashboard", "set-surface", "webview"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: HOME not set\n");
}

// One sandbox serves all cases, so each set-surface overwrites the file left by the one before. In
// every case the stored file is the whole two-space-indented object with a trailing newline,
// holding only the surface key.
TEST(DashboardSurface, SetSurfaceStoresTheNormalisedWord) {
  struct Case {
    std::string given, stored;
  };
  // Input is trimmed and lower-cased before it is stored, and the alias word is stored as webview:
  // " WebView " becomes webview and "PUP" becomes pup.
  const std::vector<Case> cases = {{" WebView ", "webview"}, {"vantio", "webview"}, {"PUP", "pup"}};
  Sandbox sb;
  const fs::path file = sb.config_dir() / "dashboard.json";
  for (const auto& c : cases) {
    auto r = sb.run({"dashboard", "set-surface", c.given});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "OK: dashboard surface set to " + c.stored + " (" + file.string() +
                         ")\nHINT: verify with `ruvo-partwell dashboard ensure`\n");
    EXPECT_EQ(sb.read(file), "{\n  \"surface\": \"" + c.stored + "\"\n}\n") << c.given;
    // Reading the value back proves that the stored word is the one surface reports, not just what
    // set-surface printed.
    EXPECT_EQ(sb.run({"dashboard", "surface"}).out.rfind("dashboard surface: " + c.stored + "\n", 0), 0u);
  }

  // A word it does not know changes nothing.
  sb.write(file, "{\"surface\": \"webview\", \"mine\": true}");
  // The file holds an extra key here. The byte-for-byte comparison below therefore shows that a
  // refused word leaves the file untouched rather than rewriting it.
  auto r = sb.run({"dashboard", "set-surface", "chrome"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: surface must be 'pup' or 'webview'\n");
  EXPECT_EQ(sb.read(file), "{\"surface\": \"webview\", \"mine\": true}");
}

TEST(DashboardSurface, SetSurfaceFailsWhenTheFolderCannotBeMade) {
  Sandbox sb;
  // A regular file sits where the .config folder belongs, so creating the config folder fails.
  // Only the "Error: " prefix is fixed, because the rest of the message is not pinned by this
  // test.
  sb.write(sb.home() / ".config", "a file where the folder belongs");
  auto r = sb.run({"dashboard", "set-surface", "pup"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
}

TEST(DashboardEnsure, PupWindowIsFocusedOrOpened) {
  struct Case {
    std::string name;
    std::string windows;
    std::optional<std::string> rescan;  // stdout of a rescan that exits 0; none: it exits 1
    bool force;
    std::string window_lines;
    Words calls;
  };
  const std::string opened = "OK: opened dashboard in pup at {url}\n";
  const std::string already = "OK: dashboard pup window 'ruvo-partwell-dashboard' already open\n";
  // Case fields: windows is the listed-windows reply, window_lines is the stdout after the server
  // line with {url} for the local URL, and calls is the desktop command words in order. An open
  // window is only focused, but --force opens one anyway. A missing window costs a rescan and then
  // an open. A rescan naming the session in liveSessions recovers it without opening, and rescan
  // output that is not JSON counts as not found.
  const std::vector<Case> cases = {
      {"open", kDashboardWindowOnly, std::nullopt, false, already,
       {"browser_list_windows", "browser_focus_window"}},
      {"open, forced", kDashboardWindowOnly, std::nullopt, true, opened,
       {"browser_list_windows", "browser_open_window", "browser_focus_window"}},
      {"not open", R"({"windows":[{"sessionId":"ruvo-partwell"}]})", std::nullopt, false, opened,
       {"browser_list_windows", "browser_rescan", "browser_open_window", "browser_focus_window"}},
      {"found by the rescan", "{}", R"({"liveSessions":["ruvo-partwell-dashboard"]})", false,
       "OK: browser_rescan recovered session ruvo-partwell-dashboard\n" + already,
       {"browser_list_windows", "browser_rescan", "browser_focus_window"}},
      {"unknown", "{}", "desktop not connected", false, opened,
       {"browser_list_windows", "browser_rescan", "browser_open_window", "browser_focus_window"}},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    // The stub answers the dashboard probe, so every case reports the server already running and
    // no background server is started.
    StubDashboard dashboard(sb.dashboard_port());
    // This rule is added before pup_desktop, so its successful rescan takes precedence over the
    // helper's failing one.
    if (c.rescan) {
      sb.add_standin("ruvo-desktop");
      sb.standin_rule(desktop_rule("browser_rescan").out(*c.rescan));
    }
    pup_desktop(sb, c.windows);
    std::vector<std::string> args{"dashboard", "ensure"};
    if (c.force) args.push_back("--force");
    auto r = sb.run(args);
    ASSERT_EQ(r.exit_code, 0) << c.name << r.err;
    std::string lines = c.window_lines;
    // The placeholder occurs at most once, and 5 is the length of "{url}".
    if (auto at = lines.find("{url}"); at != std::string::npos) lines.replace(at, 5, local_url(sb));
    EXPECT_EQ(r.out, "OK: dashboard server already running on :" + port_of(sb) + "\n" + lines) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(desktop_words(sb), c.calls) << c.name;
    // Beyond the order of calls, the payloads are pinned: an open carries session, profile and
    // URL, while a focus carries only the session.
    for (const auto& call : sb.standin_calls("ruvo-desktop")) {
      if (call[0] == "browser_open_window") {
        EXPECT_EQ(call[1], R"({"sessionId":"ruvo-partwell-dashboard","profile":"ruvo-partwell","url":")" +
                               local_url(sb) + R"("})");
      }
      if (call[0] == "browser_focus_window") {
        EXPECT_EQ(call[1], R"({"sessionId":"ruvo-partwell-dashboard"})");
      }
    }
    // A running dashboard is not started again.
    EXPECT_FALSE(fs::exists(sb.runtime() / "pw-dashboard.log")) << c.name;
  }
}

TEST(DashboardEnsure, WebviewPreferenceOpensAWorkspaceTabAndFallsBackToPup) {
  Sandbox sb;
  StubDashboard dashboard(sb.dashboard_port());
  pup_desktop(sb, kDashboardWindowOnly);
  ASSERT_EQ(sb.run({"dashboard", "set-surface", "webview"}).exit_code, 0);
  sb.add_standin("ruvo-cli");
  // The first ruvo-cli call uses up the times(1) rule and succeeds with empty output; every later
  // call falls through to the failing rule.
  sb.standin_rule(StandinRule("ruvo-cli").times(1));
  sb.standin_rule(StandinRule("ruvo-cli").exit(1).err("workspace not running"));
  const Words tab_open{"workspace", "tab-open", "--url", local_url(sb), "--title", "ruvo-partwell"};
  const std::string running = "OK: dashboard server already running on :" + port_of(sb) + "\n";

  // On the first ensure the workspace tab opens and the desktop is never consulted.
  auto r = sb.run({"dashboard", "ensure"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, running + "OK: opened dashboard in Vantio webview tab\n");
  EXPECT_TRUE(sb.standin_calls("ruvo-desktop").empty());

  // --force does not reach the fallback: the open window is only focused.
  r = sb.run({"dashboard", "ensure", "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, running +
                       "WARN: ruvo-cli workspace tab-open failed — falling back to pup\n"
                       "OK: dashboard pup window 'ruvo-partwell-dashboard' already open\n");
  // The child's stderr reaches the run's stderr unchanged, with no newline added, and stdout
  // carries none of it.
  EXPECT_EQ(r.err, "workspace not running");  // ruvo-cli writes to our own streams
  EXPECT_EQ(desktop_words(sb), (Words{"browser_list_windows", "browser_focus_window"}));
  // Both attempts sent identical arguments: the tab's URL is the local one, and --force changes
  // nothing in the call.
  EXPECT_EQ(sb.standin_calls("ruvo-cli"), (std::vector<Words>{tab_open, tab_open}));
}

// With the native surface and a proxy host set, the dashboard's address is the proxied https URL.
// The first tab listing (times(1)) contains that URL; the second contains only the local URL.
TEST(DashboardEnsure, NativeSurfaceFindsTheProxiedTab) {
  Sandbox sb;
  StubDashboard dashboard(sb.dashboard_port());
  sb.set_env("PARTWELL_BROWSER", "native");
  sb.set_env("RUVO_PROXY_HOST", "box.test");
  const std::string proxied = "https://box.test/proxy/" + port_of(sb) + "/";
  sb.add_standin("ruvo-desktop");
  sb.standin_rule(desktop_rule("bridge_list").out(R"({"bridges":[{"name":"native-browser","status":"running"}]})"));
  sb.standin_rule(desktop_rule("nbrowser_list_tabs").times(1).out(R"({"tabs":[{"url":")" + proxied + R"("}]})"));
  sb.standin_rule(desktop_rule("nbrowser_list_tabs").out(R"({"tabs":[{"url":")" + local_url(sb) + R"("}]})"));
  sb.standin_rule(desktop_rule("nbrowser_open_window").out("{}"));
  const std::string running = "OK: dashboard server already running on :" + port_of(sb) + "\n";

  auto r = sb.run({"dashboard", "ensure"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The matching tab is reported as tab 1, so numbering starts at one, and no window is opened.
  EXPECT_EQ(r.out, running + "OK: dashboard is tab 1 of the ruvo-partwell window (native browser)\n");

  // A local tab is not the dashboard's here: another tab opens on the proxied URL.
  r = sb.run({"dashboard", "ensure"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, running + "OK: opened the ruvo-partwell dashboard as tab 1 of your native browser window\n");
  auto calls = sb.standin_calls("ruvo-desktop");
  // The native open sends only the session and the proxied URL, with no profile field, unlike the
  // pup open.
  EXPECT_EQ(calls.back(),
            (Words{"nbrowser_open_window", R"({"sessionId":"ruvo-partwell","url":")" + proxied + R"("})"}));
}

TEST(Selfcheck, RailsUpOrOff) {
  struct Case {
    std::string name;
    std::uint64_t age;
    std::string windows;
    std::string checks;  // after the ensure and reachable lines
  };
  const std::string all_passed =
      "\nHINT: all checks passed — continue with your fetch. Heartbeat each stage transition with `ruvo-partwell "
      "heartbeat <MPN> \"<stage>\"` before any pup action.\n";
  // The freshness limit is inclusive. At 60 seconds the heartbeat is an OK line; at 61 it becomes
  // a WARN placed after the OK lines, and the closing hint turns into a refresh hint for that MPN.
  // A closed fetch session is likewise a WARN with its own hint, and none of these warnings
  // changes the exit code.
  const std::vector<Case> cases = {
      {"all up", 10, kBothWindowsOpen,
       "OK: heartbeat 10s old — X → downloading STEP\nOK: pup session 'ruvo-partwell' is open\n" + all_passed},
      {"sixty seconds is fresh", 60, kBothWindowsOpen,
       "OK: heartbeat 60s old — X → downloading STEP\nOK: pup session 'ruvo-partwell' is open\n" + all_passed},
      {"sixty-one is stale", 61, kBothWindowsOpen,
       "OK: pup session 'ruvo-partwell' is open\n"
       "\nWARN: heartbeat is 61s old (stale-after = 60s) — last was X → downloading STEP\n"
       "\nHINT: heartbeat is stale — refresh with `ruvo-partwell heartbeat X \"<current stage>\"`\n"},
      {"session closed", 10, kDashboardWindowOnly,
       "OK: heartbeat 10s old — X → downloading STEP\n"
       "\nWARN: pup session 'ruvo-partwell' is NOT open — fetches need this exact sessionId\n"
       "\nHINT: open the pup window before fetching: navigate to the vendor URL with "
       "`sessionId:\"ruvo-partwell\", profile:\"ruvo-partwell\"`\n"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    StubDashboard dashboard(sb.dashboard_port());
    // The dashboard window is in both lists, so the ensure step inside selfcheck only focuses and
    // prints the same line in every case.
    pup_desktop(sb, c.windows);
    auto r = run_with_heartbeat_age(sb, {"selfcheck"}, c.age, "X", "downloading STEP");
    EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, "OK: dashboard server already running on :" + port_of(sb) +
                         "\nOK: dashboard pup window 'ruvo-partwell-dashboard' already open\n"
                         "OK: dashboard reachable at " +
                         local_url(sb) + "\n" + c.checks)
        << c.name;
  }
}

TEST(Selfcheck, DashboardDownFails) {
  Sandbox sb;
  // The port is taken by something that is not the dashboard, so the server
  // started in the background cannot come up.
  StubDashboard squatter(sb.dashboard_port(), 404);
  // No heartbeat is written and no desktop is configured, so those checks warn too; only the
  // unreachable dashboard is counted as an error.
  auto r = sb.run({"selfcheck"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: selfcheck failed with 1 error(s)\n");
  const fs::path log = sb.runtime() / "pw-dashboard.log";
  EXPECT_EQ(r.out,
            "WARN: dashboard server not running; starting it...\n"
            "WARN: dashboard_ensure: dashboard server failed to start within 3s — see " +
                log.string() +
                "\n"
                "\nERROR: dashboard NOT reachable at " +
                local_url(sb) +
                "\n"
                "\nWARN: no heartbeat on file — the dashboard hasn't seen any activity from this session\n"
                "WARN: could not query ruvo-desktop browser_list_windows\n"
                "\nHINT: start the dashboard FIRST: `ruvo-partwell app` (Vantio tab) or `ruvo-partwell serve` (HTTP "
                "only) — every other rule depends on the dashboard being up.\n"
                "HINT: send your first heartbeat: `ruvo-partwell heartbeat <MPN> \"starting fetch\"`\n");
  // The background server was started with its output going to the log.
  EXPECT_TRUE(fs::exists(log));
  // The stub counts the probes it answered with 404. This lower bound shows the program kept
  // probing through its wait instead of giving up after the first answer.
  EXPECT_GE(squatter.probes(), 22);
}

TEST(Hint, FollowsTheLastHeartbeat) {
  const std::string generic =
      "HINT: heartbeat the next stage transition: `ruvo-partwell heartbeat X \"<next stage>\"`\n"
      "HINT: after import lands: `ruvo-partwell heartbeat X imported` then `ruvo-partwell status X`\n"
      "HINT: if anything is off-rails: `ruvo-partwell selfcheck`\n";
  struct Case {
    std::string stage;
    std::uint64_t age;
    std::string out;
  };
  // The stage word picks the hint. Exactly "imported" gets the import hints and "listed" gets the
  // listing hints. Anything else gets the generic three, including "Imported", so the match is
  // case-sensitive. Past 60 seconds the stale hint replaces the stage's hints.
  const std::vector<Case> cases = {
      {"imported", 5,
       "last heartbeat: X → imported (5s ago)\n"
       "HINT: heartbeat: `ruvo-partwell heartbeat X imported`\nHINT: dashboard view: `ruvo-partwell status X`\n"},
      {"downloading STEP", 60, "last heartbeat: X → downloading STEP (60s ago)\n" + generic},
      {"Imported", 5, "last heartbeat: X → Imported (5s ago)\n" + generic},
      {"listed", 5,
       "last heartbeat: X → listed (5s ago)\n"
       "HINT: inspect one: `ruvo-partwell status <MPN>`\nHINT: fetch a missing one: `ruvo-partwell fetch <MPN>`\n"},
      {"imported", 61,
       "last heartbeat: X → imported (61s ago)\n"
       "HINT: stale heartbeat — refresh: `ruvo-partwell heartbeat X \"<current stage>\"`\n"},
  };
  // One sandbox serves all cases, and each run overwrites the heartbeat file, so no case depends
  // on the one before it.
  Sandbox sb;
  for (const auto& c : cases) {
    auto r = run_with_heartbeat_age(sb, {"hint"}, c.age, "X", c.stage);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out) << c.stage << " " << c.age;
  }
}

TEST(Hint, AfterTheHeartbeatCommandAndWithNone) {
  Sandbox sb;
  auto r = sb.run({"hint"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "HINT: no heartbeat yet — kick off with `ruvo-partwell heartbeat <MPN> \"starting fetch\"`\n"
            "HINT: then `ruvo-partwell selfcheck` to verify dashboard + pup session.\n");

  // A heartbeat made by the real command has an age this test does not control. Only the prefix
  // and the lines after the first are therefore compared.
  ASSERT_EQ(sb.run({"heartbeat", "X", "imported"}).exit_code, 0);
  r = sb.run({"hint"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string head = "last heartbeat: X → imported (";
  ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "HINT: heartbeat: `ruvo-partwell heartbeat X imported`\nHINT: dashboard view: `ruvo-partwell status X`\n");
}

}  // namespace
}  // namespace pw::test
