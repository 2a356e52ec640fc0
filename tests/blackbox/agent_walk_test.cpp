// A forgetful agent walks one planned chip from nothing to an imported chip,
// doing only what the program's own NEXT and HINT lines tell it, against the
// stand-in desktop and the local wiki.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "support/browser_bench.h"
#include "support/fixture_files.h"

namespace pw::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AgentWalk, FromPlanToAnImportedChipByFollowingTheHints) {
  const std::string mpn = "TPS7A2033PDBVR";
  BrowserBench bench({mpn});
  const auto& sb = bench.sb;
  bench.wiki_has_nothing_for(mpn);
  const std::string zip = make_zip({{mpn + ".step", step_text()},
                                    {mpn + ".kicad_sym", kicad_sym_text(mpn)},
                                    {mpn + ".kicad_mod", kicad_mod_text(mpn)}});
  sb.write(sb.desktop_dir() / "Downloads" / (mpn + ".zip"), zip);
  sb.desktop_serves_pull_file();
  sb.standin_rule(desktop_rule("browser_list_tabs").out(R"({"tabs":[{"tabId":"1","url":"about:blank"}]})"));
  sb.standin_rule(desktop_rule("browser_open_tab").out("{}"));
  sb.standin_rule(desktop_rule("browser_open_window").out("{}"));
  sb.standin_rule(desktop_rule("browser_navigate").out("{}"));
  sb.standin_rule(desktop_rule("browser_eval").json({{"sessionId", "ruvo-partwell-scrape"}}).out(R"({"result":[]})"));
  sb.standin_rule(desktop_rule("desktop_watch_files").out(Json{{"files", {{{"path", "Downloads/" + mpn + ".zip"}}}}}.dump()));
  sb.standin_rule(desktop_rule("browser_fetch_url")
                      .out(output_reply({{"ok", true}, {"status", 200}, {"body", base64_encode(make_pdf(5))},
                                         {"contentType", "application/pdf"}})));

  auto step = [&](const std::vector<std::string>& args) {
    auto r = bench.run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err << r.out;
    return r.out;
  };

  std::string out = step({"next-source", mpn});
  ASSERT_TRUE(has(out, "`ruvo-partwell wiki-fetch " + mpn + "`")) << out;
  step({"wiki-fetch", mpn});

  out = step({"next-source", mpn});
  ASSERT_TRUE(has(out, "`ruvo-partwell mfr-probe " + mpn + "`")) << out;
  out = step({"mfr-probe", mpn});
  ASSERT_TRUE(has(out, "URL: https://www.ti.com/product/" + mpn)) << out;
  step({"scrape", "open", mpn, "https://www.ti.com/product/TPS7A20"});
  step({"scrape", "eval", mpn, "[...document.querySelectorAll('a[href$=\".step\"]')].map(a => a.href)"});
  step({"heartbeat", mpn, "manufacturer: no CAD on the product page, empty"});

  out = step({"next-source", mpn});
  ASSERT_TRUE(has(out, "NEXT: try snapmagic next.")) << out;
  step({"scrape", "navigate", mpn, "https://www.snapeda.com/search/?q=" + mpn + "&active=part"});
  out = step({"refetch", mpn, "--format", "all", "--source", "snapmagic"});
  ASSERT_TRUE(has(out, "(+3 files)")) << out;
  step({"pup-pdf-fetch", mpn, "--pdf-url", "https://www.ti.com/lit/ds/symlink/tps7a20.pdf"});

  const fs::path chip = sb.chip_dir(mpn);
  for (const char* ext : {".pdf", ".step", ".kicad_sym", ".kicad_mod"})
    EXPECT_TRUE(fs::exists(chip / (mpn + ext))) << ext;
  EXPECT_EQ(bench.ledger(mpn), (std::vector<std::pair<std::string, std::string>>{{"ruvo-wiki", "empty"},
                                                                                 {"manufacturer", "attempted"},
                                                                                 {"manufacturer", "empty"},
                                                                                 {"snapmagic", "attempted"},
                                                                                 {"snapmagic", "OK"},
                                                                                 {"manufacturer", "OK"}}));
  out = step({"status", mpn});
  EXPECT_TRUE(has(out, "step=✓ mod=✓ sym=✓ pdf=✓")) << out;
}

}  // namespace
}  // namespace pw::test
