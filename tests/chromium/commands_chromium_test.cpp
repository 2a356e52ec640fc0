// The program's own commands with no desktop application on PATH: every
// browser and file step is answered by the built-in bridge in real Chromium.
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "chromium/vendor_site.h"
#include "core/file_io.h"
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
  void TearDown() override {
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

TEST_F(Commands, DashboardOpensInThePupWindow) {
  auto r = run({"dashboard", "ensure"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OK: opened dashboard in pup at"), std::string::npos) << r.out;
  // Asked again, the window is found open and only focused.
  auto again = run({"dashboard", "ensure"});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("OK: dashboard pup window 'ruvo-partwell-dashboard' already open"), std::string::npos)
      << again.out;
  auto check = run({"selfcheck"});
  EXPECT_NE(check.out.find("built-in Chromium"), std::string::npos) << check.out;
}

TEST_F(Commands, ScrapeTabIsSharedAcrossCommands) {
  plan(VendorSite::kMpn);
  auto opened = run({"scrape", "open", VendorSite::kMpn, site.url("/product/ABC123")});
  ASSERT_EQ(opened.exit_code, 0) << opened.out << opened.err;
  auto title = run({"scrape", "eval", VendorSite::kMpn, "document.title"});
  ASSERT_EQ(title.exit_code, 0) << title.out << title.err;
  EXPECT_EQ(title.out.rfind("\"ABC123 product page\"\n", 0), 0u) << title.out;
  auto shot = run({"scrape", "screenshot", VendorSite::kMpn});
  ASSERT_EQ(shot.exit_code, 0) << shot.out << shot.err;
  auto at = shot.out.find("OK: screenshot ");
  ASSERT_NE(at, std::string::npos) << shot.out;
  std::string path = shot.out.substr(at + 15, shot.out.find('\n', at) - at - 15);
  EXPECT_EQ(read_file(path).value_or("").substr(0, 4), "\x89PNG");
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

}  // namespace
}  // namespace pw
