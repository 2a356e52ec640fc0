// cse: the bundle fetched by a script inside the user's signed-in tab, with
// the vault's login, retried until a zip comes back.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "support/browser_bench.h"
#include "support/fixture_files.h"

namespace pw::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kPassword = "cse-Pw-77-unique";

// A native surface whose window already shows the dashboard and a scrape tab.
void native_window(BrowserBench& bench) {
  // Tab 1 shows the dashboard and tab 5 something else; the scrape-tab file picks tab 5, which the
  // script must run in.
  const auto& sb = bench.sb;
  const std::string dashboard_tab = "http://127.0.0.1:" + std::to_string(sb.dashboard_port()) + "/";
  sb.standin_rule(desktop_rule("nbrowser_list_tabs")
                      .out(Json{{"tabs", {{{"tabId", "1"}, {"url", dashboard_tab}}, {{"tabId", "5"}, {"url", "x"}}}}}
                               .dump()));
  sb.standin_rule(desktop_rule("nbrowser_navigate").out("{}"));
  sb.write(sb.config_dir() / "scrape-tab", "5");
  // The login is saved under the site's full domain, with the password checked for below.
  ASSERT_EQ(sb.run({"creds", "save", "componentsearchengine.com", "me@example.com", kPassword}).exit_code, 0);
}

// The script's result travels as JSON text inside a "result" string.
std::string script_answer(const Json& result) { return Json{{"result", result.dump()}}.dump(); }

TEST(Cse, FetchesKeepsAndImportsTheBundle) {
  BrowserBench bench({"TPS62840YBGR"}, "native");
  native_window(bench);
  const auto& sb = bench.sb;
  const std::string zip = make_zip({{"TPS62840YBGR.step", step_text()},
                                    {"KiCad/TPS62840YBGR.kicad_sym", kicad_sym_text("TPS62840YBGR")}});
  // The first answer is an error page; the second the zip.
  sb.standin_rule(desktop_rule("nbrowser_eval")
                      .times(1)
                      .json_contains({{"expr", "entry_u_newDesign.php"}})
                      .out(script_answer({{"err", "xhr"}})));
  // Once the one-time rule has answered the first call, this rule answers every later matching
  // call.
  sb.standin_rule(desktop_rule("nbrowser_eval")
                      .json_contains({{"expr", "entry_u_newDesign.php"}})
                      .out(script_answer({{"head", {80, 75, 3, 4}}, {"len", zip.size()}, {"b64", base64_encode(zip)}})));

  auto r = bench.run({"cse", "TPS62840YBGR"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  // The size is reported in whole KB, by integer division.
  EXPECT_TRUE(has(r.out, "OK: CSE zip " + std::to_string(zip.size() / 1024) +
                             " KB → saved original + importing symbol+footprint+STEP\n"))
      << r.out;
  const fs::path chip = sb.chip_dir("TPS62840YBGR");
  // The bundle is kept byte for byte next to the imported files.
  EXPECT_EQ(sb.read(chip / "TPS62840YBGR.cse-bundle.zip"), zip);
  EXPECT_TRUE(fs::exists(chip / "TPS62840YBGR.step"));
  auto provenance = Json::parse(sb.read(chip / "TPS62840YBGR-file-provenance.json"));
  // The discovery source is cse, while the content origin stays manufacturer.
  EXPECT_EQ(provenance["TPS62840YBGR.step"]["discovery_source"], "cse");
  EXPECT_EQ(provenance["TPS62840YBGR.step"]["content_origin"], "manufacturer");
  // Pinmine runs and fails here; the second run below, with PARTWELL_SKIP_PINMINE set, drops this
  // warning.
  EXPECT_TRUE(has(r.out, "WARN: pinmine did not complete for TPS62840YBGR: ")) << r.out;

  auto evals = bench.desktop_calls("nbrowser_eval");
  ASSERT_EQ(evals.size(), 2u);
  const std::string expr = evals[0]["expr"];
  // The script carries a Basic authorization header made from base64 of "user:password".
  EXPECT_TRUE(has(expr, "\"Basic " + base64_encode("me@example.com:" + kPassword) + "\"")) << expr;
  EXPECT_TRUE(has(expr, "MFR = \"Texas Instruments\"")) << expr;
  EXPECT_TRUE(has(expr, "BASE = \"https://cse.invalid/\"")) << expr;
  EXPECT_EQ(evals[0]["tabId"], "5");
  EXPECT_EQ(bench.desktop_calls("nbrowser_navigate").size(), 2u);  // once, then before the retry

  // The login lives in the script only.
  std::string everything = r.out + r.err;
  // Every regular file in the library, runtime and tmp folders is added to the text searched for
  // the login.
  for (const auto& dir : {sb.library(), sb.runtime(), sb.tmp()})
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file()) everything += slurp(entry.path());
  EXPECT_FALSE(has(everything, kPassword));
  EXPECT_FALSE(has(everything, base64_encode("me@example.com:" + kPassword)));
  EXPECT_TRUE(fs::is_empty(sb.tmp()));  // the temporary copy is gone

  // Setting the variable, even to the empty string, is enough to skip pinmine.
  bench.sb.set_env("PARTWELL_SKIP_PINMINE", "");
  r = bench.run({"cse", "TPS62840YBGR"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(has(r.out, "pinmine did not complete")) << r.out;
}

TEST(Cse, NonZipAnswersAreRetriedFourTimesAndNeverImported) {
  BrowserBench bench({"TPS62840YBGR", "ZZQ1"}, "native");
  native_window(bench);
  const auto& sb = bench.sb;
  // Four error answers, one per attempt, for the first maker.
  sb.standin_rule(desktop_rule("nbrowser_eval")
                      .times(4)
                      .json_contains({{"expr", "\"Texas Instruments\""}})
                      .out(script_answer({{"err", "no-partID"}})));
  sb.standin_rule(desktop_rule("nbrowser_eval")
                      .json_contains({{"expr", "\"Acme Parts\""}})
                      .out(script_answer({{"head", {60, 33, 68, 79}}, {"len", 9}, {"b64", base64_encode("<!DOCTYPE")}})));

  auto r = bench.run({"cse", "TPS62840YBGR"});
  EXPECT_EQ(r.exit_code, 1);
  // The error reports the last attempt's head (null when none came back) and its err.
  EXPECT_EQ(r.err, "Error: CSE returned non-zip after 4 attempts (head null, err \"no-partID\")\n");
  // One navigation before each of the four attempts.
  EXPECT_EQ(bench.desktop_calls("nbrowser_navigate").size(), 4u);

  // An unknown maker is named with --mfr; an HTML page at the last step is never imported.
  r = bench.run({"cse", "ZZQ1", "--mfr", "Acme Parts"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: CSE returned non-zip after 4 attempts (head [60,33,68,79], err null)\n");
  // The last answer is not a zip, so no bundle is saved.
  EXPECT_FALSE(fs::exists(sb.chip_dir("ZZQ1") / "ZZQ1.cse-bundle.zip"));

  // The call count taken before the run shows that no desktop call is made when the maker cannot
  // be inferred.
  const auto calls = sb.standin_calls("ruvo-desktop").size();
  r = bench.run({"cse", "ZZQ1"});
  EXPECT_EQ(r.err, "Error: could not infer manufacturer for ZZQ1; pass --mfr <name>\n");
  EXPECT_EQ(sb.standin_calls("ruvo-desktop").size(), calls);
}

TEST(Cse, WithoutAVaultLoginSaysHowToGetOne) {
  BrowserBench bench({"TPS62840YBGR"}, "native");
  auto r = bench.run({"cse", "TPS62840YBGR"});
  EXPECT_EQ(r.exit_code, 1);
  // Only the start of the error is fixed; the text after the hint may vary.
  EXPECT_EQ(r.err.rfind("Error: no Component Search Engine credential in the vault.\n  HINT: sign in to "
                        "componentsearchengine.com once in the browser, or run `ruvo-partwell creds save "
                        "componentsearchengine <user> <pass>`",
                        0),
            0u)
      << r.err;
}

}  // namespace
}  // namespace pw::test
