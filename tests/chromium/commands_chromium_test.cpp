// The program's own commands with no desktop application on PATH: every
// browser and file step is answered by the built-in bridge in real Chromium.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "chromium/vendor_site.h"
#include "core/file_io.h"
#include "desktop_bridge/page_scripts.h"
#include "support/fixture_files.h"
#include "support/sandbox.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RunResult;
using test::VendorSite;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sandbox's PATH has no ruvo-desktop, so the built-in bridge is the
    // one the program picks by itself.
    sb.unset_env("PARTWELL_DESKTOP");
    sb.set_env("PARTWELL_HEADLESS", "1");
    sb.set_env("PARTWELL_BROWSER", "pup");
  }
  void TearDown() override { stop_host(); }

  void stop_host() {
    auto pid = read_file(host_folder() / "host.pid");
    if (!pid) return;
    pid_t host = static_cast<pid_t>(std::stol(*pid));
    if (::kill(host, SIGTERM) != 0) return;
    for (int i = 0; i < 200 && ::kill(host, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
  }

  fs::path host_folder() const { return sb.runtime() / ("ruvo-partwell-browser-" + std::to_string(::geteuid())); }

  RunResult run(const std::vector<std::string>& args) { return sb.run(args); }

  void plan(const std::string& mpn) {
    auto planned = run({"plan", mpn});
    ASSERT_EQ(planned.exit_code, 0) << planned.out << planned.err;
  }

  // Vendor hosts outside this machine never resolve, so a command that opens
  // a real vendor URL first lands on an error page and nothing leaves 127.0.0.1.
  void keep_browser_local() {
    fs::path wrapper = sb.write(sb.bin() / "chromium-local",
                                "#!/bin/sh\nexec chromium '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' "
                                "\"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    sb.set_env("PARTWELL_CHROMIUM", wrapper.string());
  }

  // `refetch --source mouser` waits for a download; the rule plays the agent:
  // once the command's window is up it walks the tab to the product page and
  // clicks the CAD button through `scrape eval` with `click`.
  RunResult refetch_with_click_rule(const std::string& click = "document.querySelector('#cad').click(); true") {
    std::error_code ec;
    fs::create_directories(sb.chip_dir(VendorSite::kMpn), ec);
    auto refetch = std::async(std::launch::async, [this] {
      return run({"refetch", VendorSite::kMpn, "--format", "all", "--source", "mouser", "--timeout", "90"});
    });
    bool window_up = false;
    for (int i = 0; i < 150 && !window_up; ++i) {
      if (refetch.wait_for(200ms) == std::future_status::ready) break;
      auto where = run({"scrape", "eval", VendorSite::kMpn, "location.href"});
      window_up = where.exit_code == 0 && (where.out.find("mouser") != std::string::npos ||
                                           where.out.find("chrome-error") != std::string::npos);
    }
    EXPECT_TRUE(window_up) << "the refetch window never opened";
    if (window_up) {
      auto moved = run({"scrape", "navigate", VendorSite::kMpn, site.url("/product/ABC123")});
      EXPECT_EQ(moved.exit_code, 0) << moved.out << moved.err;
      auto clicked = run({"scrape", "eval", VendorSite::kMpn, click});
      EXPECT_EQ(clicked.exit_code, 0) << clicked.out << clicked.err;
    }
    return refetch.get();
  }

  test::Sandbox sb;
  VendorSite site;
};

TEST_F(Commands, PullTakesTheFileFromLocalDownloads) {
  std::string zip = test::make_zip({{"a.kicad_sym", test::kicad_sym_text()}, {"a.kicad_mod", test::kicad_mod_text()}});
  sb.write(sb.home() / "Downloads" / "ul_TPS62840YBGR.zip", zip);
  auto r = run({"pull", "%USERPROFILE%\\Downloads\\ul_TPS62840YBGR.zip", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("imported into " + sb.chip_dir("TPS62840YBGR").string()), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(sb.chip_dir("TPS62840YBGR") / "TPS62840YBGR.kicad_mod"));
  // A file only copied: no browser was needed for it.
  EXPECT_FALSE(fs::exists(host_folder() / "host.sock"));
}

// Headless, a dashboard window would be seen by nobody and keep a browser
// running for nothing: the address is printed instead, and no browser starts.
TEST_F(Commands, HeadlessTheDashboardIsNotOpenedButItsAddressIsGiven) {
  const std::string url = "http://127.0.0.1:" + std::to_string(sb.dashboard_port()) + "/";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dashboard", "ensure"}, {"plan", VendorSite::kMpn}, {"selfcheck"}}) {
    auto r = run(args);
    EXPECT_TRUE(r.exit_code == 0 || args[0] == "selfcheck") << args[0] << r.out << r.err;
    EXPECT_NE(r.out.find("WARN: no display here: the dashboard is not opened in the built-in headless browser — "
                         "open " + url + " in your browser"),
              std::string::npos)
        << args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find("opened dashboard in pup"), std::string::npos) << r.out;
    if (args[0] == "selfcheck") EXPECT_NE(r.out.find("built-in Chromium"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(host_folder() / "host.pid")) << "a browser was started for nobody";
}

TEST_F(Commands, ScrapeTabIsSharedAcrossCommands) {
  plan(VendorSite::kMpn);
  auto opened = run({"scrape", "open", VendorSite::kMpn, site.url("/product/ABC123")});
  ASSERT_EQ(opened.exit_code, 0) << opened.out << opened.err;
  auto title = run({"scrape", "eval", VendorSite::kMpn, "document.title"});
  ASSERT_EQ(title.exit_code, 0) << title.out << title.err;
  // The value stands on a line of its own among the heartbeat lines.
  EXPECT_NE(title.out.find("\n\"ABC123 product page\"\n"), std::string::npos) << title.out;
  auto shot = run({"scrape", "screenshot", VendorSite::kMpn});
  ASSERT_EQ(shot.exit_code, 0) << shot.out << shot.err;
  auto at = shot.out.find("OK: screenshot ");
  ASSERT_NE(at, std::string::npos) << shot.out;
  std::string path = shot.out.substr(at + 15, shot.out.find('\n', at) - at - 15);
  EXPECT_EQ(read_file(path).value_or("").substr(0, 4), "\x89PNG");
}

// The built-in browser says it answered, once per command, and a scrape with
// no page open says what to run first instead of blaming the desktop client.
TEST_F(Commands, ScrapeWithNoPageOpenSaysToOpenOneAndNamesTheBackend) {
  auto r = run({"scrape", "eval", VendorSite::kMpn, "document.title"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Error: no page is open in the scrape window (built-in browser (no ruvo-desktop)) — run "
                       "`ruvo-partwell scrape open ABC123 <URL>` first"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("ruvo-desktop browser_eval"), std::string::npos) << r.err;
  const std::string line = "browser: built-in Chromium (no ruvo-desktop), headless — its windows show on no screen\n";
  auto at = r.out.find(line);
  EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << "said more than once:\n" << r.out;
}

// The host lives in its runtime folder and keeps its browser profile: when
// either is cleared away (a sandbox removed, a user cleaning up) it leaves
// instead of running on for half an hour.
TEST_F(Commands, TheHostLeavesWhenItsFoldersAreDeleted) {
  auto host_pid = [&]() -> pid_t {
    for (int i = 0; i < 100; ++i) {
      if (auto pid = read_file(host_folder() / "host.pid")) return static_cast<pid_t>(std::stol(*pid));
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  };
  auto gone_within_seconds = [](pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (::kill(pid, 0) != 0) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  const fs::path profile = sb.home() / ".config" / "ruvo-partwell" / "chromium";
  struct Case {
    const char* what;
    fs::path removed;
  };
  for (const Case& c : {Case{"profile", profile}, Case{"runtime folder", host_folder()}}) {
    std::error_code ec;
    fs::remove(host_folder() / "host.pid", ec);  // the last host's, left behind when it left
    plan(VendorSite::kMpn);
    auto opened = run({"scrape", "open", VendorSite::kMpn, site.url("/product/ABC123")});
    ASSERT_EQ(opened.exit_code, 0) << opened.out << opened.err;
    pid_t host = host_pid();
    ASSERT_GT(host, 0) << c.what;
    std::this_thread::sleep_for(1500ms);  // the host has looked at its folders once
    fs::remove_all(c.removed, ec);
    EXPECT_TRUE(gone_within_seconds(host, 10)) << "the host stayed after its " << c.what << " was deleted";
  }
}

TEST_F(Commands, PdfFetchKeepsTheRealPdfAndRefusesTheDenialPage) {
  plan(VendorSite::kMpn);
  auto fetched = run({"pup-pdf-fetch", VendorSite::kMpn, "--page-url", site.url("/product/ABC123")});
  ASSERT_EQ(fetched.exit_code, 0) << fetched.out << fetched.err;
  fs::path pdf = sb.chip_dir(VendorSite::kMpn) / (std::string(VendorSite::kMpn) + ".pdf");
  EXPECT_EQ(read_file(pdf).value_or(""), site.pdf());

  auto denied = run({"pup-pdf-fetch", VendorSite::kMpn, "--pdf-url", site.url("/docs/denied.pdf"), "--page-url",
                     site.url("/product/ABC123")});
  EXPECT_NE(denied.exit_code, 0) << denied.out << denied.err;
  EXPECT_EQ(read_file(pdf).value_or(""), site.pdf());  // the good datasheet stays
}

TEST_F(Commands, ClickedBundleIsWatchedPulledAndImported) {
  plan(VendorSite::kMpn);
  auto opened = run({"scrape", "open", VendorSite::kMpn, site.url("/product/ABC123")});
  ASSERT_EQ(opened.exit_code, 0) << opened.out << opened.err;
  auto clicked = run({"scrape", "eval", VendorSite::kMpn, "document.querySelector('#cad').click(); true"});
  ASSERT_EQ(clicked.exit_code, 0) << clicked.out << clicked.err;
  auto pulled = run({"pull", "Downloads/ul_ABC123.zip", "--mpn", VendorSite::kMpn, "--no-validate"});
  for (int i = 0; i < 50 && pulled.exit_code != 0; ++i) {
    std::this_thread::sleep_for(200ms);  // the download may still be landing
    pulled = run({"pull", "Downloads/ul_ABC123.zip", "--mpn", VendorSite::kMpn, "--no-validate"});
  }
  ASSERT_EQ(pulled.exit_code, 0) << pulled.out << pulled.err;
  EXPECT_TRUE(fs::exists(sb.chip_dir(VendorSite::kMpn) / "ABC123.kicad_sym"));
}

// Headless, nobody can press the download button: refetch prints the
// `scrape eval` command that presses it, and that command does.
TEST_F(Commands, RefetchFromMouserImportsTheClickedBundle) {
  keep_browser_local();
  plan(VendorSite::kMpn);
  const std::string click(kClickDownloadButtonScript);
  auto r = refetch_with_click_rule(click);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("the built-in browser is headless, so nobody can click"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("HINT: `ruvo-partwell scrape eval ABC123 '" + click + "'`\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OK: refetch landed "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ul_ABC123.zip"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(sb.chip_dir(VendorSite::kMpn) / "ABC123.kicad_sym").value_or(""),
            test::kicad_sym_text("ABC123"));
  EXPECT_TRUE(fs::exists(sb.chip_dir(VendorSite::kMpn) / "ABC123.kicad_mod"));
  // The chain ledger credits the step that delivered.
  std::string info = read_file(sb.chip_dir(VendorSite::kMpn) / "info.json").value_or("");
  EXPECT_NE(info.find("refetched all via refetch_cmd"), std::string::npos) << info;
}

TEST_F(Commands, RefetchWithNothingLandingIsATimeout) {
  keep_browser_local();
  plan(VendorSite::kMpn);
  std::error_code ec;
  fs::create_directories(sb.chip_dir(VendorSite::kMpn), ec);
  auto r = run({"refetch", VendorSite::kMpn, "--format", "all", "--source", "mouser", "--timeout", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Error: desktop_watch_files timed out for "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no new file matching *.zip"), std::string::npos) << r.err;
  std::string info = read_file(sb.chip_dir(VendorSite::kMpn) / "info.json").value_or("");
  EXPECT_NE(info.find("refetch_timeout"), std::string::npos) << info;
}

// A private X display for one test: Xvfb picks a free display number and
// writes it to a pipe once it accepts clients. No TCP listener.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int ready[2];
    if (::pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    char c;
    while (pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }  // empty: Xvfb did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Where a person can see the screen the browser is headed: the same commands
// work in a visible window.
TEST_F(Commands, HeadedWhereThereIsADisplay) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb (package xvfb) did not start";
  sb.unset_env("PARTWELL_HEADLESS");
  sb.set_env("DISPLAY", display.name());
  plan(VendorSite::kMpn);
  auto opened = run({"scrape", "open", VendorSite::kMpn, site.url("/product/ABC123")});
  ASSERT_EQ(opened.exit_code, 0) << opened.out << opened.err;
  auto title = run({"scrape", "eval", VendorSite::kMpn, "document.title"});
  EXPECT_NE(title.out.find("\n\"ABC123 product page\"\n"), std::string::npos) << title.out << title.err;
  std::string log = read_file(host_folder() / "host.log").value_or("");
  EXPECT_NE(log.find("(pid "), std::string::npos) << log;
  EXPECT_NE(log.find(", headed)"), std::string::npos) << log;
  // A person can see the dashboard here: `plan` opened it in its window, so
  // asking again only finds it open.
  auto r = run({"dashboard", "ensure"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OK: dashboard pup window 'ruvo-partwell-dashboard' already open"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("WARN: no display here"), std::string::npos) << r.out;
  // Chromium is gone before the display it draws on.
  stop_host();
}

TEST_F(Commands, CseFetchesTheBundleWithTheVaultLogin) {
  sb.set_env("PARTWELL_CSE_URL", site.url("/cse/"));
  plan(VendorSite::kMpn);
  // Without a vault entry nothing is asked of the site.
  auto bare = run({"cse", VendorSite::kMpn, "--mfr", "Acme"});
  EXPECT_NE(bare.exit_code, 0);
  EXPECT_NE((bare.out + bare.err).find("no Component Search Engine credential"), std::string::npos) << bare.err;

  auto saved = run({"creds", "save", "componentsearchengine.com", VendorSite::kUser, VendorSite::kPassword});
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  // The fetch runs in the signed-in scrape tab, which the agent opened.
  auto opened = run({"scrape", "open", VendorSite::kMpn, site.url("/product/ABC123")});
  ASSERT_EQ(opened.exit_code, 0) << opened.out << opened.err;
  auto r = run({"cse", VendorSite::kMpn, "--mfr", "Acme"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(site.cse_refusals(), 0);
  EXPECT_EQ(read_file(sb.chip_dir(VendorSite::kMpn) / "ABC123.kicad_sym").value_or(""),
            test::kicad_sym_text("ABC123"));
  EXPECT_EQ(read_file(sb.chip_dir(VendorSite::kMpn) / "ABC123.cse-bundle.zip").value_or(""), site.zip());
  // The password never reaches the terminal.
  EXPECT_EQ((r.out + r.err).find(VendorSite::kPassword), std::string::npos);

  // A wrong password is a failure, and the library keeps what it had.
  auto wrong = run({"creds", "save", "componentsearchengine.com", VendorSite::kUser, "not-it"});
  ASSERT_EQ(wrong.exit_code, 0) << wrong.out << wrong.err;
  auto refused = run({"cse", VendorSite::kMpn, "--mfr", "Acme"});
  EXPECT_NE(refused.exit_code, 0) << refused.out;
  EXPECT_GT(site.cse_refusals(), 0);
  EXPECT_EQ((refused.out + refused.err).find("not-it"), std::string::npos);
  EXPECT_TRUE(fs::exists(sb.chip_dir(VendorSite::kMpn) / "ABC123.kicad_sym"));
}

// README's batch, start to finish, with no desktop application: every browser
// step lands in the built-in Chromium (headless, so the dashboard's address is
// printed instead of a window nobody could see).
TEST_F(Commands, ReadmeBatchRunsInTheBuiltInBrowser) {
  keep_browser_local();
  auto step = [&](const std::vector<std::string>& args) {
    auto r = run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.out << r.err;
    return r;
  };
  step({"plan", VendorSite::kMpn});
  auto dash = step({"dashboard", "ensure"});
  EXPECT_NE(dash.out.find("the dashboard is not opened"), std::string::npos) << dash.out;  // headless
  step({"mfr-probe", VendorSite::kMpn});
  step({"scrape", "open", VendorSite::kMpn, site.url("/product/ABC123")});
  auto link = step({"scrape", "eval", VendorSite::kMpn, "document.querySelector('#datasheet').href"});
  EXPECT_NE(link.out.find(site.url("/docs/ABC123.pdf")), std::string::npos) << link.out;

  auto refetched = refetch_with_click_rule();
  EXPECT_EQ(refetched.exit_code, 0) << refetched.out << refetched.err;
  step({"pup-pdf-fetch", VendorSite::kMpn, "--page-url", site.url("/product/ABC123")});
  fs::path step_file = sb.write(sb.home() / "Downloads" / "ABC123.step", test::step_text());
  step({"import", step_file.string(), "--mpn", VendorSite::kMpn, "--discovery-source", "manufacturer",
        "--content-origin", "manufacturer"});

  const fs::path chip = sb.chip_dir(VendorSite::kMpn);
  EXPECT_EQ(read_file(chip / "ABC123.pdf").value_or(""), site.pdf());
  EXPECT_TRUE(fs::exists(chip / "ABC123.kicad_sym"));
  EXPECT_TRUE(fs::exists(chip / "ABC123.kicad_mod"));
  EXPECT_TRUE(fs::exists(chip / "ABC123.step"));

  auto done = step({"done"});
  EXPECT_NE(done.out.find(VendorSite::kMpn), std::string::npos) << done.out;
  // The gate's verdict must agree with what `done` reported for the card.
  auto gate = run({"gate"});
  EXPECT_TRUE(gate.exit_code == 0 || gate.exit_code == 1) << gate.out << gate.err;
  EXPECT_NE((gate.out + gate.err).find(VendorSite::kMpn), std::string::npos) << gate.out << gate.err;
  auto check = step({"selfcheck"});
  EXPECT_NE(check.out.find("built-in Chromium"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace pw
