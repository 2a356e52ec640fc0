// The desktop bridge client driven by a scripted runner: the single recovery
// retry, native-browser detection, the scrape-surface choice and the thin
// convenience calls.
#include "desktop_bridge/bridge_client.h"

#include <cerrno>
#include <sstream>

#include <gtest/gtest.h>

#include "support/scripted_runner.h"

namespace pw::test {
namespace {

using Argv = std::vector<std::string>;

const std::string kNoNative = R"({"bridges":[{"name":"pup","status":"running"}],"connected":["laptop","desk"]})";
const std::string kNative = R"({"bridges":[{"name":"native-browser","status":"running"}]})";

// A client on a scripted desktop; PARTWELL_BROWSER as given.
struct Harness {
  explicit Harness(std::optional<std::string> browser = "pup", std::optional<std::string> delivery = std::nullopt)
      : out(out_text), client(fake.runner(), out, err_text, BridgeSettings{std::move(browser), std::move(delivery)}) {}

  ScriptedRunner fake;
  std::ostringstream out_text, err_text;
  Reporter out;
  BridgeClient client;

  std::vector<Argv> calls_of(const std::string& word) const {
    std::vector<Argv> found;
    for (const auto& c : fake.calls())
      if (std::find(c.begin(), c.end(), word) != c.end()) found.push_back(c);
    return found;
  }
};

TEST(BridgeRecovery, AmbiguousTargetRetriesOnceOnFirstConnected) {
  Harness h;
  h.fake.on({"ruvo-desktop", "pull_file"}, finished(R"({"error":"ambiguous_target","connected":["laptop","desk"]})"));
  h.fake.on({"ruvo-desktop", "bridge_list"}, finished(kNoNative));
  h.fake.on({"ruvo-desktop", "--target", "laptop", "bridge_list"}, finished(R"({"bridges":[]})"));
  h.fake.on({"ruvo-desktop", "--target", "desk", "bridge_list"}, system_error(ENOENT));
  h.fake.on({"ruvo-desktop", "--target", "laptop", "pull_file"}, finished(R"({"files":[{"path":"/in/a.zip"}]})"));

  auto r = h.client.invoke("pull_file", {{"saveTo", "/in"}}, std::nullopt, Recovery::Retry);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(to_compact_json(*r), R"({"files":[{"path":"/in/a.zip"}]})");
  EXPECT_EQ(h.out_text.str(), "WARN: ruvo-desktop pull_file ambiguous_target; retrying on --target laptop\n");
  EXPECT_EQ(h.calls_of("pull_file").back(),
            (Argv{"ruvo-desktop", "--target", "laptop", "pull_file", R"({"saveTo":"/in"})"}));
}

TEST(BridgeRecovery, AmbiguousTargetPrefersTheDesktopWithTheNativeBrowser) {
  Harness h;
  h.fake.on({"ruvo-desktop", "browser_eval"}, finished(R"({"error":"ambiguous_target","connected":["laptop","desk"]})"));
  h.fake.on({"ruvo-desktop", "bridge_list"}, finished(kNoNative));
  h.fake.on({"ruvo-desktop", "--target", "laptop", "bridge_list"}, finished(R"({"bridges":[]})"));
  h.fake.on({"ruvo-desktop", "--target", "desk", "bridge_list"}, finished(kNative));
  h.fake.on({"ruvo-desktop", "--target", "desk", "browser_eval"}, finished(R"({"result":1})"));

  auto r = h.client.invoke("browser_eval", {{"expr", "1"}}, std::nullopt, Recovery::Retry);
  ASSERT_TRUE(r);
  EXPECT_EQ(to_compact_json(*r), R"({"result":1})");
  EXPECT_EQ(h.out_text.str(), "WARN: ruvo-desktop browser_eval ambiguous_target; retrying on --target desk\n");
}

TEST(BridgeRecovery, AmbiguousTargetIsNotRecoveredTwiceNorWhenATargetWasGiven) {
  const std::string ambiguous = R"({"connected":["laptop"],"error":"ambiguous_target"})";
  {  // the retry answers ambiguous again: returned as it is
    Harness h;
    h.fake.on({"ruvo-desktop", "browser_navigate"}, finished(ambiguous));
    h.fake.on({"ruvo-desktop", "bridge_list"}, finished(R"({"error":"ambiguous_target","connected":[]})"));
    h.fake.on({"ruvo-desktop", "--target", "laptop", "browser_navigate"}, finished(ambiguous));
    auto r = h.client.invoke("browser_navigate", OrderedJson::object(), std::nullopt, Recovery::Retry);
    ASSERT_TRUE(r);
    EXPECT_EQ(to_compact_json(*r), ambiguous);
    EXPECT_EQ(h.calls_of("browser_navigate").size(), 2u);
    EXPECT_EQ(h.out_text.str(), "WARN: ruvo-desktop browser_navigate ambiguous_target; retrying on --target laptop\n");
  }
  {  // a call that already named its target, and a call without recovery
    for (auto [target, recovery] : {std::pair<std::optional<std::string>, Recovery>{"desk", Recovery::Retry},
                                    {std::nullopt, Recovery::None}}) {
      Harness h;
      h.fake.on({"ruvo-desktop"}, finished(ambiguous));
      auto r = h.client.invoke("browser_navigate", OrderedJson::object(), target, recovery);
      ASSERT_TRUE(r);
      EXPECT_EQ(to_compact_json(*r), ambiguous);
      EXPECT_EQ(h.fake.calls().size(), 1u);
      EXPECT_EQ(h.out_text.str(), "");
    }
  }
  {  // nowhere to retry: no native browser and nothing connected
    Harness h;
    h.fake.on({"ruvo-desktop", "browser_navigate"}, finished(R"({"error":"ambiguous_target"})"));
    h.fake.on({"ruvo-desktop", "bridge_list"}, finished("not json"));
    auto r = h.client.invoke("browser_navigate", OrderedJson::object(), std::nullopt, Recovery::Retry);
    ASSERT_TRUE(r);
    EXPECT_EQ(to_compact_json(*r), R"({"error":"ambiguous_target"})");
    EXPECT_EQ(h.out_text.str(), "");
  }
}

TEST(BridgeRecovery, LostSessionIsRescannedAndRetriedOnce) {
  Harness h;
  h.fake.on({"ruvo-desktop", "--target", "desk", "nbrowser_eval"}, finished(R"({"errorCode":"session_disconnected"})"));
  h.fake.on({"ruvo-desktop", "--target", "desk", "nbrowser_rescan", "{}"},
            finished(R"({"liveSessions":["ruvo-partwell-dashboard","ruvo-partwell"]})"));
  h.fake.on({"ruvo-desktop", "--target", "desk", "nbrowser_eval"}, finished(R"({"errorCode":"session_not_found"})"));

  auto r = h.client.invoke("nbrowser_eval", {{"sessionId", "ruvo-partwell"}, {"expr", "1"}}, "desk", Recovery::Retry);
  ASSERT_TRUE(r);
  // The retry's own session error is not recovered again.
  EXPECT_EQ(to_compact_json(*r), R"({"errorCode":"session_not_found"})");
  EXPECT_EQ(h.out_text.str(),
            "WARN: ruvo-desktop nbrowser_eval returned session_disconnected for session \"ruvo-partwell\"; running "
            "rescan\n"
            "OK: rescan recovered session \"ruvo-partwell\"; retrying nbrowser_eval\n");
  EXPECT_EQ(h.fake.calls().size(), 3u);
}

TEST(BridgeRecovery, UnrecoveredSessionReturnsTheFirstReply) {
  struct Case {
    Result<ProcessOutput> rescan;
    std::string session;
    std::string live;
  };
  const std::vector<Case> cases = {
      {finished(R"({"liveSessions":["a","b\"c",7]})"), "gone", R"(["a", "b\"c"])"},
      {finished(R"({"liveSessions":[]})"), "gone", "[]"},
      {finished(R"({"liveSessions":["gone"]})", 1), "gone", "[]"},  // rescan failed
      {finished("garbage"), "gone", "[]"},
      {finished(R"({"liveSessions":[""]})"), "", R"([""])"},  // an empty id never counts as recovered
  };
  for (const auto& c : cases) {
    Harness h;
    const std::string lost = R"({"errorCode":"session_not_found","message":"x"})";
    h.fake.on({"ruvo-desktop", "browser_screenshot"}, finished(lost));
    h.fake.on({"ruvo-desktop", "browser_rescan", "{}"}, c.rescan);
    OrderedJson argument = OrderedJson::object();
    if (!c.session.empty()) argument["sessionId"] = c.session;
    auto r = h.client.invoke("browser_screenshot", argument, std::nullopt, Recovery::Retry);
    ASSERT_TRUE(r);
    EXPECT_EQ(to_compact_json(*r), lost);
    EXPECT_EQ(h.out_text.str(), "WARN: ruvo-desktop browser_screenshot returned session_not_found for session \"" +
                                    c.session + "\"; running rescan\nWARN: rescan did not recover \"" + c.session +
                                    "\" (live: " + c.live + ")\n");
  }
}

TEST(BridgeRecovery, UnprefixedCommandRescansOnTheSurfaceBridge) {
  Harness h("native");
  h.fake.on({"ruvo-desktop", "bridge_list"}, finished(kNative));
  h.fake.on({"ruvo-desktop", "desktop_watch_files"}, finished(R"({"errorCode":"session_not_found"})"));
  h.fake.on({"ruvo-desktop", "nbrowser_rescan"}, finished(R"({"liveSessions":[]})"));
  ASSERT_TRUE(h.client.watch_files("Downloads", "ul_*.zip", 300000));
  EXPECT_EQ(h.calls_of("desktop_watch_files")[0],
            (Argv{"ruvo-desktop", "desktop_watch_files", R"({"path":"Downloads","glob":"ul_*.zip","timeoutMs":300000})"}));
  EXPECT_EQ(h.calls_of("nbrowser_rescan").size(), 1u);
}

TEST(NativeBrowser, LiveEntries) {
  struct Case {
    const char* entry;
    bool live;
  };
  const std::vector<Case> cases = {
      {R"({"name":"native-browser","status":"running"})", true},
      {R"({"name":"native-browser","status":"idle","instanceCount":2})", true},
      {R"({"name":"native-browser","paused":true,"instanceCount":3})", false},
      {R"({"name":"native-browser","paused":true,"status":"running"})", false},
      {R"({"name":"native-browser","paused":"yes","status":"running"})", true},
      {R"({"name":"native-browser","paused":false,"instanceCount":1})", true},
      {R"({"name":"native-browser","instanceCount":0})", false},
      {R"({"name":"native-browser","instanceCount":-2})", false},
      {R"({"name":"native-browser","instanceCount":1.5})", false},
      {R"({"name":"native-browser","instanceCount":"3"})", false},
      {R"({"name":"Native-Browser","status":"running"})", false},
      {R"({"status":"running"})", false},
  };
  for (const auto& c : cases) {
    auto reply = parse_json(std::string(R"({"bridges":[)") + c.entry + "]}");
    EXPECT_EQ(has_live_native_browser(*reply), c.live) << c.entry;
  }
  EXPECT_FALSE(has_live_native_browser(*parse_json(R"({"bridges":{"name":"native-browser","status":"running"}})")));
}

TEST(NativeBrowser, AsksEachConnectedDesktopInOrder) {
  std::vector<std::optional<std::string>> asked;
  auto lister = [&asked](const std::map<std::string, std::string>& replies) {
    return [&asked, replies](const std::optional<std::string>& target) -> std::optional<Json> {
      asked.push_back(target);
      auto it = replies.find(target.value_or("-"));
      if (it == replies.end()) return std::nullopt;
      return parse_json(it->second);
    };
  };
  auto found = detect_native_browser(lister({{"-", kNative}}));
  EXPECT_TRUE(found.found);
  EXPECT_FALSE(found.target);
  EXPECT_EQ(asked.size(), 1u);

  asked.clear();
  found = detect_native_browser(lister({{"-", R"({"connected":["a",5,"b","c"]})"}, {"b", kNative}, {"c", kNative}}));
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.target, "b");
  EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{std::nullopt, "a", "b"}));

  asked.clear();
  found = detect_native_browser(lister({{"-", R"({"connected":["a"]})"}, {"a", R"({"bridges":[]})"}}));
  EXPECT_FALSE(found.found);
  EXPECT_FALSE(detect_native_browser(lister({})).found);  // nothing runs
}

TEST(ScrapeSurface, Choice) {
  const std::string fallback =
      "[ruvo-partwell] native-browser bridge not found — falling back to pup (cold profile). Install the Ruvo "
      "browser extension for your REAL logins + to skip bot-walls that block headless Chrome (DigiKey blocks it "
      "outright): https://wiki.ruvo.dev/desktop/browser-extension\n";
  auto isolated = [](const std::string& target) {
    return "[ruvo-partwell] sourcing in an ISOLATED window of your signed-in browser (native-browser bridge" + target +
           "). Real logins, your distributor pricing, no bot-walls.\n";
  };
  struct Case {
    const char* choice;         // PARTWELL_BROWSER, nullptr when unset
    const char* native_target;  // what detection finds: nullptr nothing, "" no target, else the target
    bool detection_runs;
    std::string label;
    std::string prefix;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"pup", "desk", false, "pup (cold profile)", "browser_", ""},
      {"PUP", nullptr, true, "pup (cold profile)", "browser_", fallback},
      {nullptr, nullptr, true, "pup (cold profile)", "browser_", fallback},
      {"", "", true, "native browser", "nbrowser_", isolated("")},
      {"chrome", "desk", true, "native browser (desk)", "nbrowser_", isolated(", desk")},
      {"native", nullptr, true, "native browser", "nbrowser_", ""},
      {"native", "desk", true, "native browser (desk)", "nbrowser_", ""},
  };
  for (const auto& c : cases) {
    bool ran = false;
    std::ostringstream err;
    NativeBrowser detected;
    if (c.native_target) {
      detected.found = true;
      if (*c.native_target) detected.target = c.native_target;
    }
    auto choice = c.choice ? std::optional<std::string>(c.choice) : std::nullopt;
    auto surface = choose_scrape_surface(choice, [&] { ran = true; return detected; }, err);
    std::string name = c.choice ? c.choice : "(unset)";
    EXPECT_EQ(ran, c.detection_runs) << name;
    EXPECT_EQ(surface.label(), c.label) << name;
    EXPECT_EQ(surface.prefix(), c.prefix) << name;
    EXPECT_EQ(err.str(), c.note) << name;
  }
}

TEST(ScrapeSurface, DecidedOnceAndUsedByBrowserCalls) {
  Harness h(std::nullopt);
  h.fake.on({"ruvo-desktop", "bridge_list"}, finished(R"({"connected":["desk"]})"));
  h.fake.on({"ruvo-desktop", "--target", "desk", "bridge_list"}, finished(kNative));
  h.fake.on({"ruvo-desktop", "--target", "desk", "nbrowser_navigate"}, finished("{}"));
  h.fake.on({"ruvo-desktop", "--target", "desk", "nbrowser_eval"}, finished(R"({"result":2})"));
  ASSERT_TRUE(h.client.browser_call("navigate", {{"sessionId", "ruvo-partwell"}, {"url", "about:blank"}}));
  auto r = h.client.browser_call("eval", {{"sessionId", "ruvo-partwell"}, {"expr", "1+1"}});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["result"], 2);
  EXPECT_EQ(h.calls_of("bridge_list").size(), 2u);
  EXPECT_EQ(h.client.surface().label(), "native browser (desk)");
  EXPECT_NE(h.err_text.str().find("(native-browser bridge, desk)"), std::string::npos);
}

TEST(ScrapeSurface, PupChoiceNeverListsBridges) {
  Harness h("pup");
  h.fake.on({"ruvo-desktop", "browser_navigate"}, finished("{}"));
  ASSERT_TRUE(h.client.browser_call("navigate", {{"sessionId", "ruvo-partwell-scrape"}}));
  EXPECT_TRUE(h.calls_of("bridge_list").empty());
  EXPECT_EQ(h.err_text.str(), "");
}

TEST(BridgeCalls, PullFileReturnsTheFirstPulledPath) {
  struct Case {
    std::string reply;
    std::string path;  // "" when it must fail
  };
  const std::vector<Case> cases = {
      {R"({"files":[{"path":"/in/a.zip"},{"path":"/in/b.zip"}]})", "/in/a.zip"},
      {R"({"output":"{\"files\":[{\"path\":\"/in/c.zip\"}]}"})", "/in/c.zip"},
      {R"({"files":[]})", ""},
      {R"({"files":[{"path":7}]})", ""},
      {R"({"ok":true})", ""},
  };
  for (const auto& c : cases) {
    Harness h("native");
    h.fake.on({"ruvo-desktop", "bridge_list"}, finished(R"({"connected":["desk"]})"));
    h.fake.on({"ruvo-desktop", "--target", "desk", "bridge_list"}, finished(kNative));
    h.fake.on({"ruvo-desktop", "--target", "desk", "pull_file"}, finished(c.reply));
    auto r = h.client.pull_file("Downloads/a.zip", "/in");
    EXPECT_EQ(h.calls_of("pull_file")[0].back(), R"({"filePaths":["Downloads/a.zip"],"saveTo":"/in"})");
    if (c.path.empty()) {
      ASSERT_FALSE(r) << c.reply;
      EXPECT_EQ(r.error().message(), "pull_file returned no path: " + to_compact_json(*parse_json(c.reply)));
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, c.path);
    }
  }
}

TEST(BridgeCalls, UnprefixedPupCommandsTakeNoTargetAndReturnTheRawOutcome) {
  Harness h("native");
  h.fake.on({"ruvo-desktop"}, finished("", 4, "no window"));
  h.fake.on({"ruvo-desktop"}, finished("[]"));
  h.fake.on({"ruvo-desktop"}, finished(""));
  h.fake.on({"ruvo-desktop"}, finished(""));
  h.fake.on({"ruvo-desktop"}, system_error(ENOENT));
  auto eval = h.client.browser_eval("ruvo-partwell-dashboard", "document.title");
  ASSERT_TRUE(eval);
  EXPECT_EQ(eval->exit_code, 4);
  EXPECT_EQ(eval->err, "no window");
  ASSERT_TRUE(h.client.browser_list_windows());
  ASSERT_TRUE(h.client.browser_rescan());
  ASSERT_TRUE(h.client.browser_open_window("ruvo-partwell-dashboard", "ruvo-partwell", "http://127.0.0.1:8786/"));
  EXPECT_FALSE(h.client.browser_focus_window("ruvo-partwell-dashboard"));
  EXPECT_EQ(h.fake.calls(),
            (std::vector<Argv>{
                {"ruvo-desktop", "browser_eval", R"({"sessionId":"ruvo-partwell-dashboard","expr":"document.title"})"},
                {"ruvo-desktop", "browser_list_windows", "{}"},
                {"ruvo-desktop", "browser_rescan", "{}"},
                {"ruvo-desktop", "browser_open_window",
                 R"({"sessionId":"ruvo-partwell-dashboard","profile":"ruvo-partwell","url":"http://127.0.0.1:8786/"})"},
                {"ruvo-desktop", "browser_focus_window", R"({"sessionId":"ruvo-partwell-dashboard"})"},
            }));
}

TEST(BridgeCalls, DesktopStatusNeedsAPositiveClientCount) {
  struct Case {
    Result<ProcessOutput> answer;
    bool connected;
  };
  const std::vector<Case> cases = {
      {finished(R"({"clients":2})"), true},
      {finished(R"({"clients":1})", 124), true},  // only the printed count matters
      {finished(R"({"clients":0})"), false},
      {finished(R"({"clients":"2"})"), false},
      {finished("", 124), false},
      {system_error(ENOENT), false},
  };
  for (const auto& c : cases) {
    Harness h;
    h.fake.on({"timeout", "3", "ruvo-desktop", "status"}, c.answer);
    EXPECT_EQ(h.client.desktop_connected(), c.connected);
    EXPECT_EQ(h.fake.calls(), (std::vector<Argv>{{"timeout", "3", "ruvo-desktop", "status"}}));
  }
}

TEST(BridgeCalls, DeliveryUsesItsOwnTarget) {
  Harness h("pup", "fusion-box");
  h.fake.on({"ruvo-desktop", "--target", "fusion-box", "fusion_open_lbr"}, finished("opened"));
  auto r = h.client.delivery_call("fusion_open_lbr", {{"filePath", "/x.lbr"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(to_compact_json(*r), R"({"ok":true,"raw":"opened"})");
}

// A failure of the built-in browser must not blame a desktop client that
// never ran: errors and recovery lines name who answered.
TEST(BridgeCalls, ErrorsNameTheBackendThatAnswered) {
  using Kind = BridgeBackend::Kind;
  const std::vector<std::pair<BridgeBackend, std::string>> cases = {
      {BridgeBackend{}, "ruvo-desktop"},
      {BridgeBackend{Kind::Local, "", true}, "built-in browser (no ruvo-desktop)"},
      {BridgeBackend{Kind::Named, "my-bridge", false}, "my-bridge"},
  };
  for (const auto& [backend, who] : cases) {
    ScriptedRunner fake;
    std::ostringstream out_text, err_text;
    Reporter out(out_text);
    BridgeClient client(fake.runner(), out, err_text, BridgeSettings{"pup", std::nullopt, backend});
    fake.on({"ruvo-desktop", "browser_eval"}, finished("", 1, "no open window for session \"x\"\n"));
    fake.on({"ruvo-desktop", "browser_screenshot"}, finished(R"({"errorCode":"session_not_found"})"));
    fake.on({"ruvo-desktop", "browser_rescan"}, finished(R"({"liveSessions":[]})"));
    auto r = client.browser_call("eval", {{"sessionId", "x"}, {"expr", "1"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), who + " browser_eval failed: no open window for session \"x\"\n");
    (void)client.browser_call("screenshot", {{"sessionId", "x"}});
    EXPECT_EQ(out_text.str().rfind("WARN: " + who + " browser_screenshot returned session_not_found", 0), 0u)
        << out_text.str();
  }
}

TEST(BridgeSettings, ReadFromTheEnvironment) {
  ::setenv("PARTWELL_BROWSER", "native", 1);
  ::setenv("RUVO_DESKTOP_TARGET", "", 1);
  auto settings = BridgeSettings::from_environment();
  EXPECT_EQ(settings.browser_choice, "native");
  EXPECT_FALSE(settings.delivery_target);
  ::setenv("RUVO_DESKTOP_TARGET", "box", 1);
  ::unsetenv("PARTWELL_BROWSER");
  settings = BridgeSettings::from_environment();
  EXPECT_FALSE(settings.browser_choice);
  EXPECT_EQ(settings.delivery_target, "box");
  ::unsetenv("RUVO_DESKTOP_TARGET");
}

}  // namespace
}  // namespace pw::test
