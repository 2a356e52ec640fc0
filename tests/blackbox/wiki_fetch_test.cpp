// wiki-fetch against a local wiki: which pages qualify, which files land
// and under what names, and what the ledger keeps of a miss.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/browser_bench.h"
#include "support/fixture_files.h"

namespace pw::test {
namespace {

using Ledger = std::vector<std::pair<std::string, std::string>>;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// True when the wiki logged a request for exactly this target.
bool requested(const WikiServer& wiki, const std::string& target) {
  auto all = wiki.requests();
  return std::find(all.begin(), all.end(), target) != all.end();
}

TEST(WikiFetch, ReusesAQualifyingPageFoundThroughTheIndex) {
  BrowserBench bench({});
  auto& wiki = bench.wiki;
  const auto& sb = bench.sb;
  // The guessed slug has no page; discover names the real one, slowly.
  wiki.answer("/api/v1/discover?triggers=TPS62840YBGR", 200,
              R"([{"type":"component","slug":"ti-tps62840"},{"type":"guide","slug":"ignored"}])", 200);
  wiki.answer("/api/v1/search?q=TPS62840YBGR", 200, "{ not json");
  // The page's mpn is lower case and still qualifies. Four listed files land: the STP under cad/
  // becomes TPS62840YBGR.step, and the pdf, svg and kicad_sym keep their names. The backslash name
  // is refused, the .glb is never served, and TPS62840.step does not land.
  wiki.page("ti-tps62840",
            {{"type", "component"}, {"title", "TPS62840 buck"}, {"component", {{"mpn", "tps62840ybgr"}}},
             {"org", {{"name", "texas"}}}},
            {"cad/tps62840ybgr.STP", "TPS62840YBGR.pdf", "TPS62840YBGR-3d-outline-top.svg", "TPS62840.step",
             "\\tps62840ybgr.kicad_mod", "tps62840ybgr.kicad_sym", "missing/tps62840ybgr.glb"});
  wiki.file("ti-tps62840", "cad/tps62840ybgr.STP", step_text());
  wiki.file("ti-tps62840", "TPS62840YBGR.pdf", make_pdf(3));
  wiki.file("ti-tps62840", "TPS62840YBGR-3d-outline-top.svg", "<svg/>");
  wiki.file("ti-tps62840", "tps62840ybgr.kicad_sym", kicad_sym_text("TPS62840YBGR"));

  auto r = bench.run({"wiki-fetch", "TPS62840YBGR"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The page URL is the wiki base, the org name, then the slug.
  const std::string page = wiki.base_url() + "/texas/ti-tps62840";
  EXPECT_TRUE(has(r.out, "Ruvo Wiki: reusing published bundle \"TPS62840 buck\" from " + page + " (ti-tps62840)\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "WARN: skipped \"\\\\tps62840ybgr.kicad_mod\": not a usable file name\n")) << r.out;
  EXPECT_TRUE(has(r.out, "WARN: skipped tps62840ybgr.glb: curl ")) << r.out;
  EXPECT_TRUE(has(r.out, "OK: reused Ruvo Wiki bundle (4 files) from " + page + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\nReused from the Ruvo Wiki — no external fetch needed.\n")) << r.out;

  const fs::path chip = sb.chip_dir("TPS62840YBGR");
  for (const char* name : {"TPS62840YBGR.step", "TPS62840YBGR.pdf", "TPS62840YBGR-3d-outline-top.svg",
                           "TPS62840YBGR.kicad_sym"})
    EXPECT_TRUE(fs::exists(chip / name)) << name;
  EXPECT_FALSE(fs::exists(chip / "TPS62840.step"));
  auto provenance = Json::parse(sb.read(chip / "TPS62840YBGR-file-provenance.json"));
  EXPECT_EQ(provenance["TPS62840YBGR-3d-outline-top.svg"]["discovery_source"], "ruvo-wiki");
  // Provenance maps each landed file to its discovery source and the page URL.
  EXPECT_EQ(provenance["TPS62840YBGR.step"]["url"], page);
  auto info = Json::parse(sb.read(chip / "info.json"));
  EXPECT_EQ(info["ruvo_wiki_url"], page);
  EXPECT_EQ(bench.ledger("TPS62840YBGR"), (Ledger{{"ruvo-wiki", "OK"}}));
  // The slug guessed from the MPN in lower case was requested even though no page exists there.
  EXPECT_TRUE(requested(wiki, "/api/v1/pages/tps62840ybgr/files/page.json"));
  // No working folder is left behind.
  EXPECT_TRUE(fs::is_empty(sb.tmp())) << "temporary files left in " << sb.tmp();
}

TEST(WikiFetch, CandidatesAndPagesThatDoNotQualify) {
  BrowserBench bench({});
  auto& wiki = bench.wiki;
  // Discover offers other-part and search, queried with the hyphen dropped, offers lp5907-sheet;
  // neither qualifies.
  wiki.answer_json("/api/v1/discover?triggers=LP5907MFX-3.3",
                   Json::array({{{"type", "component"}, {"slug", "other-part"}}}));
  wiki.answer_json("/api/v1/search?q=LP5907MFX3.3", {{"results", Json::array({{{"type", "component"},
                                                                               {"slug", "lp5907-sheet"}}})}});
  // Another part's page, and a page with only a datasheet and a picture.
  wiki.page("other-part", {{"type", "component"}, {"component", {{"mpn", "LP5912"}}}}, {"other-part.step"});
  wiki.page("lp5907-sheet", {{"type", "component"}, {"component", {{"mpn", "LP5907MFX-3.3"}}}},
            {"LP5907MFX-3.3.pdf", "lp5907mfx33-3d-outline-top.svg"});
  auto r = bench.run({"wiki-fetch", "LP5907MFX-3.3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Ruvo Wiki: no published bundle for LP5907MFX-3.3.\n"
                   "HINT: not on the wiki — run `ruvo-partwell fetch LP5907MFX-3.3` to walk the vendor ladder "
                   "(manufacturer → SnapMagic → …).\n");
  // Three slugs are guessed from LP5907MFX-3.3: lower case with the dot kept, with the dot as a
  // hyphen, and with both dropped; the two offered slugs are checked as well.
  for (const char* slug : {"lp5907mfx-3.3", "lp5907mfx-3-3", "lp5907mfx33", "other-part", "lp5907-sheet"})
    EXPECT_TRUE(requested(wiki, std::string("/api/v1/pages/") + slug + "/files/page.json")) << slug;
  EXPECT_FALSE(requested(wiki, "/api/v1/pages/other-part/files"));  // passed over before its files
  // The page with the right MPN gets its file list read, but a datasheet and a picture alone are
  // not reused.
  EXPECT_TRUE(requested(wiki, "/api/v1/pages/lp5907-sheet/files"));
}

// A miss is recorded once, so next-source moves on.
TEST(WikiFetch, AMissIsRecordedOnceAndMovesTheLadderOn) {
  BrowserBench bench({});
  bench.wiki_has_nothing_for("LM404DR");
  for (int i = 0; i < 2; ++i) {
    auto r = bench.run({"wiki-fetch", "LM404DR"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Two runs leave one empty entry, and next-source then points to manufacturer.
  EXPECT_EQ(bench.ledger("LM404DR"), (Ledger{{"ruvo-wiki", "empty"}}));
  auto r = bench.run({"next-source", "LM404DR"});
  EXPECT_TRUE(has(r.out, "NEXT: try manufacturer next.\n")) << r.out;
}

// A wiki that cannot be asked (offline, a firewall, an outage) is recorded as
// tried, so neither next-source nor the LCSC rule waits for it forever; once
// it answers again, a published bundle is still reused.
TEST(WikiFetch, AnUnreachableWikiIsRecordedAndTheLadderMovesOn) {
  BrowserBench bench({});
  const std::string reachable = bench.wiki.base_url();
  bench.sb.set_env("PARTWELL_WIKI_URL", "http://127.0.0.1:1");  // nothing listens there
  for (int i = 0; i < 2; ++i) {
    auto r = bench.run({"wiki-fetch", "LM404DR"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Both runs print the warning, yet the ledger below keeps a single unreachable entry.
    EXPECT_TRUE(has(r.out, "WARN: Ruvo Wiki could not be reached (discover request failed; search request failed) "
                           "— recorded as unreachable, the ladder moves on.\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "HINT: run `ruvo-partwell fetch LM404DR` to walk the vendor ladder")) << r.out;
  }
  EXPECT_EQ(bench.ledger("LM404DR"), (Ledger{{"ruvo-wiki", "unreachable"}}));
  auto next = bench.run({"next-source", "LM404DR"});
  EXPECT_TRUE(has(next.out, "NEXT: try manufacturer next.\n")) << next.out;

  // Every step above LCSC has a result: LCSC is no longer refused.
  for (const char* step : {"manufacturer", "snapmagic", "mouser", "digikey", "arrow", "cse_ul"}) {
    // Running each step with --url-only gives every step above LCSC a ledger entry before lcsc is
    // tried.
    auto r = bench.run({"refetch", "LM404DR", "--format", "all", "--source", step, "--url-only"});
    ASSERT_EQ(r.exit_code, 0) << step << r.err;
  }
  auto lcsc = bench.run({"refetch", "LM404DR", "--format", "all", "--source", "lcsc", "--url-only"});
  EXPECT_EQ(lcsc.exit_code, 0) << lcsc.err;
  EXPECT_FALSE(has(lcsc.err, "REFUSED")) << lcsc.err;

  // The wiki is back and has the part.
  bench.sb.set_env("PARTWELL_WIKI_URL", reachable);
  // This page has no mpn and no org; its one STEP file is enough for it to be reused.
  bench.wiki.page("lm404dr", {{"type", "component"}}, {"lm404dr.step"});
  bench.wiki.file("lm404dr", "lm404dr.step", step_text());
  auto r = bench.run({"wiki-fetch", "LM404DR"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "OK: reused Ruvo Wiki bundle (1 files) from ")) << r.out;
  EXPECT_TRUE(fs::exists(bench.sb.chip_dir("LM404DR") / "LM404DR.step"));
  auto ledger = bench.ledger("LM404DR");
  ASSERT_FALSE(ledger.empty());
  // The newest ledger entry is OK, after the earlier unreachable one.
  EXPECT_EQ(ledger.back(), (std::pair<std::string, std::string>{"ruvo-wiki", "OK"}));
}

TEST(WikiFetch, AllDownloadsFailingStillMarksThePage) {
  BrowserBench bench({});
  bench.wiki_has_nothing_for("TPS62840YBGR");
  // The page lists a STEP file that is never served, so its only download fails.
  bench.wiki.page("tps62840ybgr", {{"type", "component"}}, {"TPS62840YBGR.step"});
  auto r = bench.run({"wiki-fetch", "TPS62840YBGR"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "WARN: skipped TPS62840YBGR.step: curl ")) << r.out;
  EXPECT_TRUE(has(r.out, "Ruvo Wiki: no published bundle for TPS62840YBGR.\n")) << r.out;
  // The page is still recorded: the ledger says OK and info.json keeps the URL, here the base plus
  // slug with no org segment, since this page has no org.
  EXPECT_EQ(bench.ledger("TPS62840YBGR"), (Ledger{{"ruvo-wiki", "OK"}}));
  auto info = Json::parse(bench.sb.read(bench.sb.chip_dir("TPS62840YBGR") / "info.json"));
  EXPECT_EQ(info["ruvo_wiki_url"], bench.wiki.base_url() + "/tps62840ybgr");
}

}  // namespace
}  // namespace pw::test
