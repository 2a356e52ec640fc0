// The built-in bridge against Debian's Chromium, headless, with a private
// profile and runtime folder per test, and a vendor-like site on 127.0.0.1.
// The bridge client is driven the way every command drives it; each fresh
// client stands for a new short command process.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "chromium/vendor_site.h"
#include "core/base64.h"
#include "core/file_io.h"
#include "creds/credential_vault.h"
#include "desktop_bridge/bridge_backend.h"
#include "desktop_bridge/bridge_client.h"
#include "support/sandbox.h"
#include "test_paths.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::VendorSite;

// The session id most tests use for the scrape window; once it is opened, the tests expect it to
// be listed as live next to "ruvo-partwell".
constexpr const char* kSession = "ruvo-partwell-scrape";

// Each test gets its own Sandbox and VendorSite. SetUp points this process's environment at them,
// and TearDown stops any host the test left running.
class RealBrowser : public ::testing::Test {
 protected:
  // XDG_DOWNLOAD_DIR and PARTWELL_BROWSER_IDLE_SECONDS are cleared so that values from the
  // caller's shell cannot move downloads away from the sandbox home or change the host's lifetime;
  // the idle test sets its own value.
  void SetUp() override {
    // This process plays the command: the bridge reads these, and the host
    // it starts inherits them (and so dies with the sandbox).
    ::setenv("HOME", sb.home().c_str(), 1);
    ::setenv("PARTWELL_RUNTIME_DIR", sb.runtime().c_str(), 1);
    ::setenv("PARTWELL_HEADLESS", "1", 1);
    ::setenv("PARTWELL_BROWSER_HOST", PARTWELL_BINARY, 1);
    ::unsetenv("XDG_DOWNLOAD_DIR");
    ::unsetenv("PARTWELL_BROWSER_IDLE_SECONDS");
    // PARTWELL_DESKTOP is passed only through the sandbox, not through setenv, unlike the
    // variables above.
    sb.set_env("PARTWELL_DESKTOP", "local");
    sb.set_env("PARTWELL_HEADLESS", "1");
  }
  // The host is stopped first so that none outlives this test's sandbox.
  void TearDown() override {
    stop_host();
    // The logs are printed only when the test failed: lines containing "dbus" are skipped and the
    // rest are cut to 300 characters. An empty or missing log still prints one bare "host.log: "
    // line, because getline runs once before eof is seen.
    if (HasFailure())
      for (const char* log : {"host.log", "chromium.log"})
        for (std::istringstream lines(test::slurp(host_folder() / log)); !lines.eof();) {
          std::string line;
          std::getline(lines, line);
          if (line.find("dbus") == std::string::npos) std::cerr << log << ": " << line.substr(0, 300) << "\n";
        }
  }

  // A bridge client as a fresh command process would build it.
  BridgeClient client() {
    // Every call builds a new client with the local backend and the system process runner, sharing
    // the fixture's reporter and notes streams, just as a new command process would.
    BridgeSettings settings;
    settings.browser_choice = "pup";
    return BridgeClient(bridge_runner(BridgeBackend{BridgeBackend::Kind::Local, ""}, system_process_runner()), reporter,
                        notes, settings);
  }

  // A failed call records a non-fatal failure naming the word and the error. It then returns a
  // null Json so the test goes on and later checks show what was missing.
  Json call(const std::string& word, const OrderedJson& argument) {
    auto bridge = client();
    auto reply = bridge.browser_call(word, argument);
    EXPECT_TRUE(reply) << word << ": " << (reply ? "" : reply.error().message());
    return reply ? *reply : Json();
  }

  // Yields the reply's "result" member, or null when the call failed or the reply has no such
  // member.
  Json eval(const std::string& expression) {
    Json reply = call("eval", {{"sessionId", kSession}, {"expr", expression}});
    return reply.is_object() && reply.contains("result") ? reply["result"] : Json();
  }

  // The per-user folder under the sandbox runtime directory, named with the effective uid (uid
  // 1000 gives ruvo-partwell-browser-1000). The tests read host.pid, chromium.pid, host.sock and
  // the logs from it.
  fs::path host_folder() const { return sb.runtime() / ("ruvo-partwell-browser-" + std::to_string(::geteuid())); }

  // A missing or empty file gives nullopt. std::stol stops at the first non-digit, so "1234\n"
  // gives 1234, but text with no leading number throws.
  std::optional<pid_t> pid_in(const std::string& file) const {
    auto text = read_file(host_folder() / file);
    if (!text || text->empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(*text));
  }

  // A process that is gone has no stat file, so the text is empty. A zombie, whose state "Z"
  // follows the ") " that closes the command name, also counts as gone: "77 (chrome) Z ..." gives
  // false.
  static bool alive(pid_t pid) {
    std::string state = test::slurp("/proc/" + std::to_string(pid) + "/stat");
    return !state.empty() && state.find(") Z") == std::string::npos;
  }

  // Polls every 50 ms until the process is gone or the limit passes, then reports the final state,
  // so the result is true only if it really exited.
  static bool wait_gone(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (alive(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    return !alive(pid);
  }

  // SIGTERM is sent only when host.pid names a live process; the wait of up to 20 s lets it shut
  // down before the sandbox goes, and its result is ignored.
  void stop_host() {
    if (auto pid = pid_in("host.pid"); pid && alive(*pid)) {
      ::kill(*pid, SIGTERM);
      wait_gone(*pid, 20s);
    }
  }

  test::Sandbox sb;
  VendorSite site;
  std::ostringstream said, notes;
  // Declared after said, so the stream exists when the reporter is built on it.
  Reporter reporter{said};
};

TEST_F(RealBrowser, WindowOutlivesTheCommandThatOpenedIt) {
  // Every later call in this test uses a fresh client, so the checks below show that the window
  // and tab live on after the opening client is gone.
  call("open_window", {{"sessionId", kSession}, {"profile", "ruvo-partwell"}, {"url", site.url("/product/ABC123")}});
  // A second command sees the same tab.
  EXPECT_EQ(eval("document.title"), "ABC123 product page");
  Json tabs = call("list_tabs", {{"sessionId", kSession}});
  ASSERT_EQ(tabs["tabs"].size(), 1u);
  EXPECT_EQ(tabs["tabs"][0]["url"], site.url("/product/ABC123"));
  EXPECT_FALSE(tabs["tabs"][0]["tabId"].get<std::string>().empty());

  // Promises are awaited; values come back as JSON.
  EXPECT_EQ(eval("new Promise(r => setTimeout(() => r({n: 6 * 7, ok: true}), 50))"), (Json{{"n", 42}, {"ok", true}}));
  // The link's href reads back as an absolute URL on the test site.
  EXPECT_EQ(eval("document.querySelector('#datasheet').href"), site.url("/docs/ABC123.pdf"));

  // This page sets the vendor_session cookie; the new title proves that navigate replaced the page
  // in the same tab.
  call("navigate", {{"sessionId", kSession}, {"url", site.url("/cookie/set")}});
  EXPECT_EQ(eval("document.title"), "cookie set");

  // The scrape window is the program's own window by another name; both are live.
  Json windows = parse_json(client().browser_list_windows()->out).value_or(Json());
  // "ruvo-partwell" is listed with one tab even though only kSession was opened.
  EXPECT_EQ(windows["windows"], Json::parse(R"([{"sessionId":"ruvo-partwell","tabCount":1},)"
                                            R"({"sessionId":"ruvo-partwell-scrape","tabCount":1}])"));
  // rescan takes an empty object and reports the live session names.
  EXPECT_EQ(call("rescan", OrderedJson::object())["liveSessions"], Json::array({"ruvo-partwell", kSession}));
}

TEST_F(RealBrowser, FailuresAreErrorsNotReplies) {
  auto bridge = client();
  // An unknown session comes back as an error whose message quotes the session id, not as a reply.
  auto missing = bridge.browser_call("eval", {{"sessionId", "never-opened"}, {"expr", "1"}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("no open window for session \"never-opened\""), std::string::npos)
      << missing.error().message();

  call("open_window", {{"sessionId", kSession}, {"url", site.url("/product/ABC123")}});
  // An exception thrown in the page reaches the caller as an error carrying its message.
  auto thrown = client().browser_call("eval", {{"sessionId", kSession}, {"expr", "(() => { throw new Error('boom') })()"}});
  ASSERT_FALSE(thrown);
  EXPECT_NE(thrown.error().message().find("boom"), std::string::npos);
  // A rejected promise is reported the same way as a thrown exception.
  auto rejected = client().browser_call("eval", {{"sessionId", kSession}, {"expr", "Promise.reject(new Error('nope'))"}});
  ASSERT_FALSE(rejected);
  EXPECT_NE(rejected.error().message().find("nope"), std::string::npos);
}

TEST_F(RealBrowser, ScreenshotIsAPngUnderTheRuntimeFolder) {
  // The URL carries a login so the check below can see that the user name does not leak into the
  // screenshot's file name.
  std::string with_login = "http://" + std::string(VendorSite::kUser) + ":pw@127.0.0.1:" + std::to_string(site.port()) +
                           "/product/ABC123";
  call("open_window", {{"sessionId", kSession}, {"url", with_login}});
  Json shot = call("screenshot", {{"sessionId", kSession}});
  ASSERT_TRUE(shot.contains("savedTo"));
  fs::path file = shot["savedTo"].get<std::string>();
  // rfind with position 0 is a starts-with test: the file must lie under the sandbox runtime
  // directory.
  EXPECT_EQ(file.string().rfind(sb.runtime().string(), 0), 0u) << file;
  EXPECT_EQ(file.string().find(VendorSite::kUser), std::string::npos) << file;
  auto bytes = read_file(file);
  ASSERT_TRUE(bytes);
  // The first 8 bytes must be the standard PNG signature.
  EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // More than 1000 bytes rules out an empty or trivial image.
  EXPECT_GT(bytes->size(), 1000u);
}

TEST_F(RealBrowser, FetchUrlUsesThePageCookiesAndReportsStatus) {
  // Loading /cookie/set first gives the session the vendor_session cookie that the echo below must
  // send back.
  call("open_window", {{"sessionId", "ruvo-partwell"}, {"url", site.url("/cookie/set")}});
  auto bridge = client();
  fs::path pdf = sb.tmp() / "got" / "ABC123.pdf";
  auto fetched = bridge.browser_call("fetch_url", {{"sessionId", "ruvo-partwell"}, {"url", site.url("/docs/ABC123.pdf")}});
  ASSERT_TRUE(fetched);
  // The reply's "output" is itself a JSON string, so it is parsed a second time; "body" holds the
  // response bytes in base64.
  auto output = parse_json((*fetched)["output"].get<std::string>());
  ASSERT_TRUE(output);
  EXPECT_EQ((*output)["ok"], true);
  EXPECT_EQ((*output)["status"], 200);
  EXPECT_EQ((*output)["contentType"], "application/pdf");
  EXPECT_EQ((*output)["body"], base64_encode(site.pdf()));

  auto echo = parse_json(call("fetch_url", {{"sessionId", "ruvo-partwell"}, {"url", site.url("/cookie/echo")}})["output"]
                             .get<std::string>());
  // The echo route returns the Cookie header, so this shows that fetch_url sent the page's cookie.
  EXPECT_EQ((*echo)["body"], base64_encode("vendor_session=abc42"));

  auto missing = parse_json(
      call("fetch_url", {{"sessionId", "ruvo-partwell"}, {"url", site.url("/missing.pdf")}})["output"].get<std::string>());
  // A 404 is still a successful call: the status shows up in the output with ok false.
  EXPECT_EQ((*missing)["ok"], false);
  EXPECT_EQ((*missing)["status"], 404);
}

// The program's window showing the browser's error page (an unreachable
// vendor) cannot load a file; a web page of the file's own site, in another
// window, can.
TEST_F(RealBrowser, FetchUrlRunsInAWebPageWhenTheWindowShowsAnError) {
  // A second window holds a page of the site with its cookie, so there is a web page the fetch can
  // run in.
  call("open_window", {{"sessionId", "ruvo-partwell-dashboard"}, {"url", site.url("/cookie/set")}});
  // A free local port has nothing listening, so the main window ends up on the browser's error
  // page and the reply carries loadError.
  std::string nowhere = "http://127.0.0.1:" + std::to_string(test::free_local_port()) + "/";
  Json opened = call("open_window", {{"sessionId", "ruvo-partwell"}, {"url", nowhere}});
  EXPECT_TRUE(opened.contains("loadError")) << opened;
  // The fetch still succeeds and carries the cookie, even though the window it names shows an
  // error.
  auto echo = parse_json(call("fetch_url", {{"sessionId", "ruvo-partwell"}, {"url", site.url("/cookie/echo")}})["output"]
                             .get<std::string>());
  ASSERT_TRUE(echo);
  EXPECT_EQ((*echo)["ok"], true) << *echo;
  EXPECT_EQ((*echo)["body"], base64_encode("vendor_session=abc42"));
}

// Nobody clicks in a headless window: the agent's scrape commands act on the
// page another command opened in the program's window, and a page that does
// not load leaves that window open on its error page.
TEST_F(RealBrowser, ScrapeCommandsReachTheProgramsWindow) {
  // Opened under "ruvo-partwell", yet eval below uses kSession and sees the same page.
  call("open_window", {{"sessionId", "ruvo-partwell"}, {"url", site.url("/product/ABC123")}});
  EXPECT_EQ(eval("document.title"), "ABC123 product page");
  std::string nowhere = "http://127.0.0.1:" + std::to_string(test::free_local_port()) + "/";
  // Opening an unreachable URL in the same session keeps the window on the error page rather than
  // closing it.
  Json again = call("open_window", {{"sessionId", "ruvo-partwell"}, {"url", nowhere}});
  EXPECT_TRUE(again.contains("loadError")) << again;
  // location.href of the browser's error page contains "chrome-error".
  EXPECT_NE(eval("location.href").dump().find("chrome-error"), std::string::npos);
  Json live = call("rescan", OrderedJson::object());
  EXPECT_EQ(live["liveSessions"], Json::array({"ruvo-partwell", "ruvo-partwell-scrape"})) << live;
}

TEST_F(RealBrowser, VaultLoginAnswersTheAuthChallenge) {
  auto vault = credentials_file();
  ASSERT_TRUE(vault);
  ASSERT_TRUE(save_credential(*vault, "127.0.0.1", VendorSite::kUser, VendorSite::kPassword, 1000));
  call("open_window", {{"sessionId", kSession}, {"url", site.url("/private/page")}});
  EXPECT_EQ(eval("document.title"), "secret area");
  Json tabs = call("list_tabs", {{"sessionId", kSession}});
  EXPECT_EQ(tabs["tabs"][0]["url"], site.url("/private/page"));
  // No '@' in the address means the login is not shown in the URL.
  EXPECT_EQ(eval("location.href").get<std::string>().find('@'), std::string::npos);
}

TEST_F(RealBrowser, LoginInTheUrlLeavesTheAddressBar) {
  // The bridge client writes vault logins into URLs; the host takes them out
  // and answers the challenge instead. A wrong one is not offered forever:
  // the page's own 401 answer shows.
  auto with_login = [&](const std::string& password) {
    return "http://" + std::string(VendorSite::kUser) + ":" + password + "@127.0.0.1:" + std::to_string(site.port()) +
           "/private/page";
  };
  call("open_window", {{"sessionId", kSession}, {"url", with_login("wrong")}});
  EXPECT_EQ(eval("document.title"), "denied");
  // The wrong login is tried only a few times, and then the page's 401 body with title "denied" is
  // shown.
  EXPECT_GE(site.auth_attempts(), 1);
  EXPECT_LE(site.auth_attempts(), 3);

  // The password is percent-encoded: %2F decodes to '/', matching kPassword "s3cret/pass".
  call("navigate", {{"sessionId", kSession}, {"url", with_login("s3cret%2Fpass")}});
  EXPECT_EQ(eval("document.title"), "secret area");
  // After a successful login the page's address carries no user or password.
  EXPECT_EQ(eval("location.href"), site.url("/private/page"));
  Json tabs = call("list_tabs", {{"sessionId", kSession}});
  EXPECT_EQ(tabs["tabs"][0]["url"], site.url("/private/page"));
}

TEST_F(RealBrowser, ClickedDownloadLandsInDownloadsAndIsPulled) {
  call("open_window", {{"sessionId", kSession}, {"url", site.url("/product/ABC123")}});
  auto bridge = client();
  // The click runs on its own thread with its own client after 300 ms, so that watch_files below
  // is already waiting when the download starts.
  std::thread click([&] {
    std::this_thread::sleep_for(300ms);
    auto clicker = client();
    (void)clicker.browser_call("eval", {{"sessionId", kSession}, {"expr", "document.querySelector('#cad').click(); true"}});
  });
  // A Windows-style folder and pattern; the expected path below shows it resolving to Downloads
  // under the sandbox home.
  auto watched = bridge.watch_files("%USERPROFILE%\\Downloads", "*.zip", 20000);
  click.join();
  ASSERT_TRUE(watched);
  ASSERT_EQ((*watched)["ok"], true) << *watched;
  std::string landed = (*watched)["file"]["path"];
  // The file name comes from the route's Content-Disposition header, not from the URL.
  EXPECT_EQ(fs::path(landed), sb.home() / "Downloads" / "ul_ABC123.zip");
  EXPECT_EQ((*watched)["files"][0]["path"], landed);

  // pull_file copies the landed file into the sandbox tmp folder; its bytes must equal the site's
  // zip.
  auto pulled = client().pull_file(landed, (sb.tmp() / "pulled").string());
  ASSERT_TRUE(pulled);
  EXPECT_EQ(read_file(*pulled).value_or(""), site.zip());
}

TEST_F(RealBrowser, KilledHostOrBrowserIsRestartedOnTheNextCall) {
  call("open_window", {{"sessionId", kSession}, {"url", site.url("/product/ABC123")}});
  auto host = pid_in("host.pid");
  ASSERT_TRUE(host);
  ::kill(*host, SIGKILL);
  ASSERT_TRUE(wait_gone(*host, 10s));
  // The next command brings a new host and browser up by itself.
  call("open_window", {{"sessionId", kSession}, {"url", site.url("/cookie/set")}});
  EXPECT_EQ(eval("document.title"), "cookie set");
  auto second = pid_in("host.pid");
  ASSERT_TRUE(second);
  // A different host pid shows that the call started a new host rather than reusing one.
  EXPECT_NE(*second, *host);

  auto browser = pid_in("chromium.pid");
  ASSERT_TRUE(browser);
  ::kill(*browser, SIGKILL);
  ASSERT_TRUE(wait_gone(*browser, 10s));
  call("open_window", {{"sessionId", kSession}, {"url", site.url("/product/ABC123")}});
  EXPECT_EQ(eval("document.title"), "ABC123 product page");
  EXPECT_NE(pid_in("chromium.pid"), browser);
}

TEST_F(RealBrowser, IdleHostClosesTheBrowserAndLeaves) {
  ::setenv("PARTWELL_BROWSER_IDLE_SECONDS", "2", 1);
  call("open_window", {{"sessionId", kSession}, {"url", site.url("/product/ABC123")}});
  auto host = pid_in("host.pid");
  auto browser = pid_in("chromium.pid");
  ASSERT_TRUE(host && browser);
  // The host must exit on its own with no further calls; the browser must exit after it, and the
  // socket must be removed.
  EXPECT_TRUE(wait_gone(*host, 20s));
  EXPECT_TRUE(wait_gone(*browser, 10s));
  EXPECT_FALSE(fs::exists(host_folder() / "host.sock"));
}

TEST_F(RealBrowser, RefusesASharedHostFolder) {
  // A world-writable host folder must make the call fail before any socket is created in it.
  fs::create_directories(host_folder());
  ::chmod(host_folder().c_str(), 0777);
  auto reply = client().browser_call("open_window", {{"sessionId", kSession}, {"url", site.url("/product/ABC123")}});
  ASSERT_FALSE(reply);
  std::string all = reply.error().message();
  EXPECT_NE(all.find("refusing the browser host folder"), std::string::npos) << all;
  EXPECT_FALSE(fs::exists(host_folder() / "host.sock"));
}

TEST_F(RealBrowser, ProfileIsPrivateAndNoDebuggingPortIsOpen) {
  call("open_window", {{"sessionId", kSession}, {"url", site.url("/product/ABC123")}});
  struct stat st {};
  // The profile folder under the config directory must be owner-only (0700), and the host socket
  // owner read/write only (0600).
  ASSERT_EQ(::stat((sb.config_dir() / "chromium").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  struct stat sock {};
  ASSERT_EQ(::stat((host_folder() / "host.sock").c_str(), &sock), 0);
  EXPECT_EQ(sock.st_mode & 0777, 0600u);
  auto browser = pid_in("chromium.pid");
  ASSERT_TRUE(browser);
  // The browser's command line must use the debugging pipe and never a debugging port, and no
  // DevToolsActivePort file may appear.
  std::string cmdline = test::slurp("/proc/" + std::to_string(*browser) + "/cmdline");
  EXPECT_NE(cmdline.find("--remote-debugging-pipe"), std::string::npos);
  EXPECT_EQ(cmdline.find("--remote-debugging-port"), std::string::npos);
  EXPECT_FALSE(fs::exists(sb.config_dir() / "chromium" / "DevToolsActivePort"));
}

}  // namespace
}  // namespace pw
