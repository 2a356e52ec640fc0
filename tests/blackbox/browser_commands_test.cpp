// scrape, mfr-probe, login and logins against the stand-in desktop, on the
// pup and the native surface.
#include <gtest/gtest.h>

#include "support/browser_bench.h"

namespace pw::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Scrape, OnPupReopensTheScrapeWindowAndReportsEachStep) {
  BrowserBench bench({"X"});
  const auto& sb = bench.sb;
  sb.standin_rule(desktop_rule("browser_navigate").times(1).exit(1).err("no window\n"));
  sb.standin_rule(desktop_rule("browser_navigate").out("{}"));
  sb.standin_rule(desktop_rule("browser_open_window").json({{"sessionId", "ruvo-partwell-scrape"}}).out("{}"));
  sb.standin_rule(desktop_rule("browser_eval")
                      .json({{"sessionId", "ruvo-partwell-scrape"}})
                      .out(output_reply({{"result", {{"links", {"a.pdf"}}}}})));
  sb.standin_rule(desktop_rule("browser_screenshot").out(R"({"savedTo":"/tmp/shot-1.png"})"));

  auto r = bench.run({"scrape", "open", "X", "https://www.mouser.com/c/?q=X"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "OK: scrape tab open at https://www.mouser.com/c/?q=X (pup (cold profile))\n")) << r.out;
  EXPECT_TRUE(has(r.out, "HINT: page is loading. Next: `ruvo-partwell scrape eval X '<JS>'`")) << r.out;
  EXPECT_EQ(r.err, "");  // forced pup: no surface note
  auto opened = bench.desktop_calls("browser_open_window");
  ASSERT_EQ(opened.size(), 1u);  // the failed navigate opened the window
  EXPECT_EQ(opened[0], Json({{"sessionId", "ruvo-partwell-scrape"},
                             {"url", "https://www.mouser.com/c/?q=X"},
                             {"profile", "ruvo-partwell"}}));
  EXPECT_TRUE(bench.desktop_calls("bridge_list").empty());

  r = bench.run({"scrape", "navigate", "X", "https://www.mouser.com/p/1", "--stage", "mouser product page"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "OK: navigated to https://www.mouser.com/p/1\n")) << r.out;
  EXPECT_EQ(bench.last_stage(), "mouser product page");

  // A 41-byte expression is announced by its first 40 bytes.
  const std::string expr = "Array.from(document.links).map(a=>a.href)";
  ASSERT_EQ(expr.size(), 41u);
  r = bench.run({"scrape", "eval", "X", expr});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "{\n  \"links\": [\n    \"a.pdf\"\n  ]\n}\nHINT: read the result.")) << r.out;
  EXPECT_EQ(bench.last_stage(), "scrape eval: " + expr.substr(0, 40) + "…");

  r = bench.run({"scrape", "screenshot", "X"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "OK: screenshot /tmp/shot-1.png\n")) << r.out;
}

// The native bridge found: the user's browser is driven in a tab of its own,
// remembered across commands, under the profile signed in to the vendor.
TEST(Scrape, OnTheNativeBrowserKeepsOneScrapeTabAndSwitchesProfile) {
  BrowserBench bench({"X"}, "");
  const auto& sb = bench.sb;
  const std::string dashboard_tab = "http://127.0.0.1:" + std::to_string(sb.dashboard_port()) + "/";
  sb.standin_rule(desktop_rule("bridge_list").out(
      R"({"bridges":[{"name":"native-browser","paused":false,"status":"running"}],"connected":[]})"));
  sb.standin_rule(desktop_rule("nbrowser_list_tabs")
                      .out(Json{{"tabs", {{{"tabId", "t1"}, {"url", dashboard_tab}}}}}.dump())
                      .times(3));
  sb.standin_rule(desktop_rule("nbrowser_list_tabs").out(Json{{"tabs", {{{"tabId", "t1"}, {"url", dashboard_tab}},
                                                                         {{"tabId", "t9"}, {"url", "about:blank"}}}}}
                                                             .dump()));
  sb.standin_rule(desktop_rule("nbrowser_open_tab").json({{"url", "about:blank"}}).out(output_reply({{"tabId", "t9"}})));
  sb.standin_rule(desktop_rule("nbrowser_credentials").out(Json{{"credentials", {
      {{"browser", "Chrome"}, {"profile", "Default"}, {"host", "www.mouser.com"}, {"username", "a"}},
      {{"browser", "Chrome"}, {"profile", "Work"}, {"host", "www.mouser.com"}, {"username", "b"}},
      {{"browser", "Chrome"}, {"profile", "Work"}, {"host", "www.digikey.com"}, {"username", "b"}}}}}.dump()));
  sb.standin_rule(desktop_rule("nbrowser_use_profile").out("{}"));
  sb.standin_rule(desktop_rule("nbrowser_navigate").out("{}"));
  sb.write(sb.config_dir() / "scrape-tab", "t-stale\n");

  auto r = bench.run({"scrape", "navigate", "X", "https://www.mouser.com/p/1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[ruvo-partwell] sourcing in an ISOLATED window of your signed-in browser (native-browser "
                         "bridge). Real logins, your distributor pricing, no bot-walls.\n"))
      << r.err;
  EXPECT_TRUE(has(r.err, "[ruvo-partwell] using your signed-in profile 'Work' for this vendor\n")) << r.err;
  EXPECT_EQ(bench.desktop_calls("nbrowser_use_profile"), std::vector<Json>{Json({{"profile", "Work"}})});
  EXPECT_EQ(sb.read(sb.config_dir() / "scrape-tab"), "t9");  // the stale id was replaced
  auto moved = bench.desktop_calls("nbrowser_navigate");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0], Json({{"sessionId", "ruvo-partwell"}, {"tabId", "t9"}, {"url", "https://www.mouser.com/p/1"}}));

  // The tab lives on: the next command reuses it.
  r = bench.run({"scrape", "navigate", "X", "https://componentsearchengine.com/x"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bench.desktop_calls("nbrowser_open_tab").size(), 1u);
  EXPECT_EQ(bench.desktop_calls("nbrowser_navigate").back()["tabId"], "t9");
  EXPECT_EQ(bench.desktop_calls("nbrowser_use_profile").size(), 1u);  // no switch for that site
}

TEST(Scrape, WithoutTheNativeBridgeFallsBackToPupAndSaysSo) {
  BrowserBench bench({"X"}, "");
  bench.sb.standin_rule(desktop_rule("bridge_list").out(R"({"bridges":[{"name":"native-browser","paused":true,)"
                                                        R"("instanceCount":3}],"connected":[]})"));
  bench.sb.standin_rule(desktop_rule("browser_navigate").out("{}"));
  auto r = bench.run({"scrape", "open", "X", "https://www.arrow.com/x"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("[ruvo-partwell] native-browser bridge not found — falling back to pup (cold profile).", 0),
            0u)
      << r.err;
}

TEST(MfrProbe, KnownAndUnknownPrefixes) {
  BrowserBench bench({"TPS62840YBGR", "ZZQ1"});
  const auto& sb = bench.sb;
  auto r = bench.run({"mfr-probe", "TPS62840YBGR", "--no-open"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("OK: detected manufacturer Texas Instruments for TPS62840YBGR\n"
                        "URL: https://www.ti.com/product/TPS62840YBGR\n"
                        "HINT: walk the page",
                        0),
            0u)
      << r.out;
  EXPECT_TRUE(sb.standin_calls("ruvo-desktop").empty());
  EXPECT_EQ(bench.ledger("TPS62840YBGR"), (std::vector<std::pair<std::string, std::string>>{{"manufacturer", "attempted"}}));
  auto info = Json::parse(sb.read(sb.chip_dir("TPS62840YBGR") / "info.json"));
  EXPECT_EQ(info["fetched_via_chain"][0]["note"], "auto-probe → https://www.ti.com/product/TPS62840YBGR");

  // Opening: no tabs in the window yet, so a window is opened.
  sb.standin_rule(desktop_rule("browser_list_tabs").out(R"({"tabs":[]})"));
  sb.standin_rule(desktop_rule("browser_open_window").out("{}"));
  r = bench.run({"mfr-probe", "TPS62840YBGR"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "OK: opened https://www.ti.com/product/TPS62840YBGR in the ruvo-partwell window (pup (cold "
                         "profile))\n"))
      << r.out;
  EXPECT_EQ(bench.desktop_calls("browser_open_window").at(0)["profile"], "ruvo-partwell");

  r = bench.run({"mfr-probe", "ZZQ1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("WARN: could not infer manufacturer for ZZQ1 from prefix table.\nHINT: identify the "
                        "manufacturer manually",
                        0),
            0u)
      << r.out;
  EXPECT_FALSE(fs::exists(sb.chip_dir("ZZQ1") / "info.json"));
}

TEST(MfrProbe, AWindowThatWillNotOpenLeavesAHint) {
  BrowserBench bench({"LM358DR"});
  bench.sb.standin_rule(desktop_rule("browser_list_tabs").exit(1).err("desktop offline"));
  bench.sb.standin_rule(desktop_rule("browser_open_window").exit(1).err("desktop offline"));
  auto r = bench.run({"mfr-probe", "LM358DR"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "HINT: could not auto-open (ruvo-desktop browser_open_window failed: desktop offline) — open "
                         "the URL above manually\n"))
      << r.out;
}

TEST(Login, ListOneAliasAllAndUnknown) {
  BrowserBench bench({});
  const auto& sb = bench.sb;
  auto r = bench.run({"login", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("known sources:\n"
                        "  google              Google account (covers all Sign-in-with-Google flows)\n"
                        "                      https://accounts.google.com/signin\n"
                        "  ti                  Texas Instruments\n",
                        0),
            0u)
      << r.out;

  sb.standin_rule(desktop_rule("browser_open_window").out("{}"));
  sb.standin_rule(desktop_rule("browser_open_tab").out("{}"));
  r = bench.run({"login", "snapmagic"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("opening https://www.snapeda.com/account/login for login — cookies will persist in profile "
                        "'ruvo-partwell'\nHINT: after sign-in",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(bench.desktop_calls("browser_open_window").back()["url"], "https://www.snapeda.com/account/login");

  r = bench.run({"login", "all"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "  → componentsearch: https://componentsearchengine.com/account/login\n")) << r.out;
  EXPECT_EQ(bench.desktop_calls("browser_open_tab").size(), 7u);
  EXPECT_EQ(bench.desktop_calls("browser_open_window").size(), 8u);

  r = bench.run({"login", "ST"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: unknown source 'ST' — run `ruvo-partwell login list` to see available sources, or "
                   "`ruvo-partwell login all` to open every source\n");
}

TEST(Logins, ReportsCoverageOrNothing) {
  BrowserBench bench({}, "native");
  bench.sb.standin_rule(desktop_rule("nbrowser_credentials").times(1).out(Json::array({
      {{"browser", "Edge"}, {"profile", "Default"}, {"host", "www.ti.com"}, {"username", "e"}},
  }).dump()));
  bench.sb.standin_rule(desktop_rule("nbrowser_credentials").exit(1).err("no extension"));
  auto r = bench.run({"logins"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\nBEST profile for sourcing: Edge · Default (1 vendors).")) << r.out;
  EXPECT_TRUE(has(r.out, "WINNER: drive in **Edge**")) << r.out;
  r = bench.run({"logins"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "No saved CAD/distributor logins found in the native browser.\n"
                   "HINT: install/enable the Ruvo browser extension, or sign in to a vendor once.\n");
}

// ruvo-desktop takes the URL as a process argument any local user can read:
// a login riding in it is announced once, and the setting keeps it out.
TEST(Scrape, AVaultLoginOnTheDesktopCommandLineIsAnnouncedOnceAndCanBeKeptOut) {
  BrowserBench bench({"X"});
  auto& sb = bench.sb;
  sb.write(sb.config_dir() / "credentials.json",
           R"([{"host":"www.mouser.com","username":"me","password":"hunter2-secret"}])");
  sb.standin_rule(desktop_rule("browser_navigate").out("{}"));
  const std::string warning = "WARN: a vault login rides in the URL handed to ruvo-desktop, as a process argument";
  auto navigated_urls = [&] {
    std::vector<std::string> urls;
    for (const auto& call : bench.desktop_calls("browser_navigate")) urls.push_back(call.value("url", ""));
    return urls;
  };

  auto r = bench.run({"scrape", "open", "X", "https://www.mouser.com/c/?q=X"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, warning)) << r.out;
  EXPECT_TRUE(has(r.out, "PARTWELL_DESKTOP_URL_LOGINS=0")) << r.out;
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
  EXPECT_TRUE(fs::exists(sb.config_dir() / "desktop-login-warning-shown"));

  r = bench.run({"scrape", "navigate", "X", "https://www.mouser.com/p/1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(has(r.out, warning)) << r.out;  // once is enough

  sb.set_env("PARTWELL_DESKTOP_URL_LOGINS", "0");
  r = bench.run({"scrape", "navigate", "X", "https://www.mouser.com/p/2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto urls = navigated_urls();
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[0], "https://me:hunter2-secret@www.mouser.com/c/?q=X");
  EXPECT_EQ(urls[1], "https://me:hunter2-secret@www.mouser.com/p/1");
  EXPECT_EQ(urls[2], "https://www.mouser.com/p/2");

  // With the warning not yet shown and the setting on, no login travels, so
  // there is nothing to warn about.
  fs::remove(sb.config_dir() / "desktop-login-warning-shown");
  r = bench.run({"scrape", "navigate", "X", "https://www.mouser.com/p/3"});
  EXPECT_FALSE(has(r.out, warning)) << r.out;
}

}  // namespace
}  // namespace pw::test
