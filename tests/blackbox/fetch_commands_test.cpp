// fetch, refetch and pup-pdf-fetch against the stand-in desktop and the
// local wiki: what opens, what is watched for, what lands and what the
// ledger keeps.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "support/browser_bench.h"
#include "support/fixture_files.h"

namespace pw::test {
namespace {

using Ledger = std::vector<std::pair<std::string, std::string>>;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A download bundle laid out as the import expects: the STEP at the top and the KiCad files under
// KiCad/, each named after the MPN, so the import can place all three in the chip folder.
std::string ul_bundle(const std::string& mpn) {
  return make_zip({{mpn + ".step", step_text()},
                   {"KiCad/" + mpn + ".kicad_sym", kicad_sym_text(mpn)},
                   {"KiCad/" + mpn + ".kicad_mod", kicad_mod_text(mpn)}});
}

// Builds the reply to browser_fetch_url. The body is base64-encoded so that binary PDF bytes fit
// in the JSON, and ok and status default to a successful fetch.
std::string fetched_body(const std::string& bytes, const std::string& type, bool ok = true, int status = 200) {
  return output_reply({{"ok", ok}, {"status", status}, {"body", base64_encode(bytes)}, {"contentType", type}});
}

TEST(Fetch, WikiHitOpensNoWindowAndSkipsValidation) {
  // The wiki page is keyed by the lower-cased MPN, and its org_name builds the URL path. In the
  // chip folder the published file is renamed to the MPN's own case.
  BrowserBench bench({"TPS62840YBGR"});
  bench.wiki.page("tps62840ybgr", {{"type", "component"}, {"title", "TPS62840"}, {"org_name", "ti"}},
                  {"tps62840ybgr.step"});
  bench.wiki.file("tps62840ybgr", "tps62840ybgr.step", step_text());
  auto r = bench.run({"fetch", "TPS62840YBGR"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "OK: reused Ruvo Wiki bundle (1 files) from " + bench.wiki.base_url() +
                             "/ti/tps62840ybgr\n  + TPS62840YBGR.step\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "Reused from the Ruvo Wiki — no external fetch needed. Run `ruvo-partwell gate --mpn "
                         "TPS62840YBGR` to confirm completeness.\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "running validation")) << r.out;
  EXPECT_TRUE(has(r.out, "OK: heartbeat TPS62840YBGR → imported (Ruvo Wiki)\n")) << r.out;
  // A wiki hit opens no browser window at all.
  EXPECT_TRUE(bench.desktop_calls("browser_open_window").empty());
  EXPECT_TRUE(fs::exists(bench.sb.chip_dir("TPS62840YBGR") / "TPS62840YBGR.step"));
  // The thumbnails were forced: the marker goes down before the renderer runs.
  EXPECT_TRUE(fs::exists(bench.sb.chip_dir("TPS62840YBGR") / ".thumb-pending"));
}

// The wiki has nothing: the TI page opens at its CAD section, the bundle the
// user's clicks produce is pulled from the desktop and imported, credited to
// the source the agent was last on.
TEST(Fetch, WikiMissOpensTheTiPageAndImportsTheLandedBundle) {
  BrowserBench bench({"LM358DR"});
  const auto& sb = bench.sb;
  bench.wiki_has_nothing_for("LM358DR");
  // An earlier attempt is already on the chain. The provenance and ledger checks below show the
  // import is credited to it, with the wiki miss appended after it.
  sb.write(sb.chip_dir("LM358DR") / "info.json",
           R"({"mpn":"LM358DR","fetched_via_chain":[{"source":"snapmagic","outcome":"attempted","note":null,"at":1}]})");
  sb.standin_rule(desktop_rule("browser_open_window").out("{}"));
  // This eval rule answers only a call whose JSON payload is exactly that expression.
  sb.standin_rule(desktop_rule("browser_eval").json({{"expr", "document.title"}}).out(R"({"result":"LM358 | TI.com"})"));
  // The watch reports one landed file. desktop_serves_pull_file then lets the pull return the
  // bytes written into the desktop folder below.
  sb.standin_rule(desktop_rule("desktop_watch_files").out(R"({"ok":true,"file":{"path":"Downloads/ul_LM358DR.zip"}})"));
  sb.desktop_serves_pull_file();
  sb.write(sb.desktop_dir() / "Downloads" / "ul_LM358DR.zip", ul_bundle("LM358DR"));

  auto r = bench.run({"fetch", "LM358DR"});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_TRUE(has(r.out, "Ruvo Wiki: no published bundle for LM358DR — falling through to the vendor ladder.\n"))
      << r.out;
  // The product page is opened at its CAD anchor. For this MPN the path uses LM358 without the DR
  // suffix, while the next test keeps LP5907MFX-3.3 whole.
  EXPECT_TRUE(has(r.out, "opening https://www.ti.com/product/LM358#cad-cae-symbols\npage title: LM358 | TI.com\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "desktop has Downloads/ul_LM358DR.zip\npulled to ")) << r.out;
  EXPECT_TRUE(has(r.out, "imported into " + sb.chip_dir("LM358DR").string() + "\n")) << r.out;
  // The follow-ups ran, in fetch's own words rather than import's.
  EXPECT_TRUE(has(r.out, "\nrunning validation (pinmine + tally) — this is the agent-to-agent gate downstream "
                         "tools rely on\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "gold-dataset")) << r.out;
  // Validation runs and fails because its extractor is absent. The fetch still exits 0, with a
  // WARN naming the command to re-run.
  EXPECT_TRUE(has(r.out, "WARN: validate failed: running pinmine extract — re-run with `ruvo-partwell validate "
                         "LM358DR`\n"))  // no pinmine in the sandbox
      << r.out;
  auto watched = bench.desktop_calls("desktop_watch_files");
  ASSERT_EQ(watched.size(), 1u);
  // The watch is on the user's Downloads folder, written in Windows form, for ul_*.zip with a
  // 300000 ms limit.
  EXPECT_EQ(watched[0], Json({{"path", "%USERPROFILE%\\Downloads"}, {"glob", "ul_*.zip"}, {"timeoutMs", 300000}}));
  for (const char* ext : {".step", ".kicad_sym", ".kicad_mod"})
    EXPECT_TRUE(fs::exists(sb.chip_dir("LM358DR") / (std::string("LM358DR") + ext))) << ext;
  auto provenance = Json::parse(sb.read(sb.chip_dir("LM358DR") / "LM358DR-file-provenance.json"));
  EXPECT_EQ(provenance["LM358DR.step"]["discovery_source"], "snapmagic");  // not the wiki's miss entry
  EXPECT_EQ(bench.ledger("LM358DR"), (Ledger{{"snapmagic", "attempted"}, {"ruvo-wiki", "empty"}}));
}

TEST(Fetch, NoClickWithinTheWatchPrintsTheFallbackAndFails) {
  BrowserBench bench({"LP5907MFX-3.3"});
  const auto& sb = bench.sb;
  bench.wiki_has_nothing_for("LP5907MFX-3.3");
  sb.standin_rule(desktop_rule("browser_open_window").out("{}"));
  // A non-string title reply is printed as "(unknown)" rather than failing the fetch.
  sb.standin_rule(desktop_rule("browser_eval").json({{"expr", "document.title"}}).out(R"({"result":7})"));
  sb.standin_rule(desktop_rule("desktop_watch_files").out(R"({"ok":false,"_hint":"nothing landed in 300 s"})"));
  auto r = bench.run({"fetch", "LP5907MFX-3.3"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.out, "opening https://www.ti.com/product/LP5907MFX-3.3#cad-cae-symbols\npage title: (unknown)\n"))
      << r.out;
  // The watch's _hint text becomes the timeout reason. It appears in the fallback instructions on
  // stdout and again as the error on stderr.
  EXPECT_TRUE(has(r.out, "auto-pull failed: desktop_watch_files timed out: nothing landed in 300 s\n"
                         "fallback: drag the zip to ruvo-partwell/incoming/ and run `ruvo-partwell import`\n"))
      << r.out;
  EXPECT_EQ(r.err, "Error: desktop_watch_files timed out: nothing landed in 300 s\n");
}

TEST(Refetch, SourcesUrlOnlyAndRefusals) {
  BrowserBench bench({});
  const auto& sb = bench.sb;
  sb.write(sb.chip_dir("X") / "info.json", R"({"mpn":"X"})");
  // --url-only resolves and prints the search URL, records it in the ledger under the canonical
  // slug and makes no desktop call. The display name given to --source is mapped to that slug.
  auto r = bench.run({"refetch", "X", "--format", "kicad_sym", "--source", "SnapEDA", "--url-only"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "OK: refetch X format=kicad_sym source=SnapEDA\nURL: https://www.snapeda.com/search/?q=X&active=part\n");
  r = bench.run({"refetch", "X", "--format", "step", "--source", "UL", "--url-only"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(bench.ledger("X"), (Ledger{{"snapmagic", "refetch_url_resolved"}, {"cse_ul", "refetch_url_resolved"}}));
  EXPECT_TRUE(sb.standin_calls("ruvo-desktop").empty());

  // The wiki is not among the valid refetch sources, so it is refused with the list of valid
  // slugs.
  r = bench.run({"refetch", "X", "--format", "pdf", "--source", "ruvo-wiki"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: unknown source slug ruvo-wiki; valid: manufacturer, snapmagic, mouser, digikey, arrow, "
                   "cse_ul, lcsc\n");
  r = bench.run({"refetch", "NOCHIP", "--format", "pdf", "--source", "mouser"});
  EXPECT_EQ(r.err, "Error: no chip directory at " + sb.chip_dir("NOCHIP").string() + "\n");
  // A format word refetch does not know is refused before anything is opened
  // or recorded.
  r = bench.run({"refetch", "X", "--format", "stp", "--source", "mouser"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: unknown format stp; valid: kicad_sym, kicad_mod, eagle, step, pdf, all\n");
  // The ledger still holds only the two url-only entries: none of the refusals recorded anything.
  EXPECT_EQ(bench.ledger("X").size(), 2u);
  EXPECT_TRUE(sb.standin_calls("ruvo-desktop").empty());
}

TEST(Refetch, TimeoutIsRecordedOnceAndALandedFileIsImported) {
  BrowserBench bench({});
  const auto& sb = bench.sb;
  sb.write(sb.chip_dir("X") / "info.json", R"({"mpn":"X"})");
  sb.standin_rule(desktop_rule("browser_open_window").out("{}"));
  // Two failing watches, one for each run below. The rule added further down takes over once these
  // are used up.
  sb.standin_rule(desktop_rule("desktop_watch_files").times(2).exit(1).err("timeout"));
  for (int i = 0; i < 2; ++i) {
    auto r = bench.run({"refetch", "X", "--format", "step", "--source", "mouser", "--timeout", "5"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: desktop_watch_files timed out for https://www.mouser.com/c/?q=X\n");
  }
  // The heartbeat announcing the attempt leaves the step open; the timeout closes it, once.
  EXPECT_EQ(bench.ledger("X"), (Ledger{{"mouser", "attempted"}, {"mouser", "refetch_timeout"}}));
  // --timeout is given in seconds and sent in milliseconds, so 5 becomes 5000. The watch is on the
  // desktop's Downloads folder, for the format's glob.
  EXPECT_EQ(bench.desktop_calls("desktop_watch_files").at(0),
            Json({{"path", "Downloads"}, {"glob", "*.step"}, {"timeoutMs", 5000}}));

  // This watch reply lists files in a files array, a different shape from the file object in the
  // fetch test; both lead to a pull.
  sb.standin_rule(desktop_rule("desktop_watch_files").out(R"({"files":[{"path":"Downloads/X.step"}]})"));
  sb.desktop_serves_pull_file();
  sb.write(sb.desktop_dir() / "Downloads" / "X.step", step_text());
  auto r = bench.run({"refetch", "X", "--format", "step", "--source", "mouser"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "OK: refetch landed Downloads/X.step\nimported into " + sb.chip_dir("X").string() +
                             " (+1 files)\n"))
      << r.out;
  // A landed file appends OK for the same source, after the earlier attempt and timeout.
  EXPECT_EQ(bench.ledger("X"), (Ledger{{"mouser", "attempted"}, {"mouser", "refetch_timeout"}, {"mouser", "OK"}}));
  // The copy pulled on its way into the chip does not stay in the library root.
  EXPECT_TRUE(fs::exists(sb.chip_dir("X") / "X.step"));
  // The parent of the chip folder is the library root.
  EXPECT_FALSE(fs::exists(sb.chip_dir("X").parent_path() / "X.step"));
}

// The other shape of a watch that saw nothing: a clean exit whose reply says
// `ok` false. Still a time-out, recorded and reported as one.
TEST(Refetch, AWatchReplyThatFoundNothingIsATimeout) {
  BrowserBench bench({});
  const auto& sb = bench.sb;
  sb.write(sb.chip_dir("X") / "info.json", R"({"mpn":"X"})");
  sb.standin_rule(desktop_rule("browser_open_window").out("{}"));
  sb.standin_rule(desktop_rule("desktop_watch_files")
                      .out(R"({"ok":false,"files":[],"error":"timeout","_hint":"no new file matching *.step"})"));
  auto r = bench.run({"refetch", "X", "--format", "step", "--source", "mouser", "--timeout", "5"});
  EXPECT_EQ(r.exit_code, 1);
  // The reply's _hint is kept as the cause under the timeout error, and the ledger records the
  // timeout once, as before.
  EXPECT_EQ(r.err, "Error: desktop_watch_files timed out for https://www.mouser.com/c/?q=X\n\nCaused by:\n"
                   "    no new file matching *.step\n");
  EXPECT_EQ(bench.ledger("X"), (Ledger{{"mouser", "attempted"}, {"mouser", "refetch_timeout"}}));
}

TEST(PupPdfFetch, KeepsOnlyPdfsAndNeverLosesAGoodDatasheet) {
  BrowserBench bench({});
  const auto& sb = bench.sb;
  // A valid three-page datasheet is already in place, and each refused fetch below must leave it
  // untouched.
  const std::string good = make_pdf(3);
  sb.write_chip_file("X", "X.pdf", good);
  // Three fetches in turn: an HTML denial page, then a three-byte body labelled as PDF, then a
  // fresh four-page PDF. The first two answer once each.
  sb.standin_rule(desktop_rule("browser_fetch_url").times(1).out(fetched_body(html_denial_page(), "text/html")));
  sb.standin_rule(desktop_rule("browser_fetch_url").times(1).out(fetched_body("%PD", "application/pdf")));
  sb.standin_rule(desktop_rule("browser_fetch_url").out(fetched_body(make_pdf(4, "fresh"), "application/pdf")));

  auto r = bench.run({"pup-pdf-fetch", "X", "--pdf-url", "https://cdn.example.com/x.pdf"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Error: fetched bytes are not a PDF (content-type text/html, ", 0), 0u) << r.err;
  EXPECT_EQ(sb.read(sb.chip_dir("X") / "X.pdf"), good);
  r = bench.run({"pup-pdf-fetch", "X", "--pdf-url", "https://cdn.example.com/x.pdf", "--source", "mouser"});
  // The content type alone does not make a body pass as a PDF: the three-byte body is refused
  // although it claims application/pdf.
  EXPECT_EQ(r.err, "Error: fetched bytes are not a PDF (content-type application/pdf, 3 bytes)\n");
  EXPECT_EQ(sb.read(sb.chip_dir("X") / "X.pdf"), good);
  // Without --source the attempt is credited to manufacturer. Each refusal adds an attempted entry
  // followed by a not-PDF entry.
  EXPECT_EQ(bench.ledger("X"), (Ledger{{"manufacturer", "attempted"},
                                       {"manufacturer", "pup_fetch_not_pdf"},
                                       {"mouser", "attempted"},
                                       {"mouser", "pup_fetch_not_pdf"}}));
  EXPECT_TRUE(bench.desktop_calls("browser_navigate").empty());  // --pdf-url skips the page

  r = bench.run({"pup-pdf-fetch", "X", "--pdf-url", "https://cdn.example.com/x.pdf"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(sb.read(sb.chip_dir("X") / "X.pdf"), make_pdf(4, "fresh"));
  EXPECT_EQ(bench.desktop_calls("browser_fetch_url").back(),
            Json({{"sessionId", "ruvo-partwell"}, {"url", "https://cdn.example.com/x.pdf"}}));
  auto provenance = Json::parse(sb.read(sb.chip_dir("X") / "X-file-provenance.json"));
  EXPECT_EQ(provenance["X.pdf"]["url"], "https://cdn.example.com/x.pdf");
}

TEST(PupPdfFetch, FindsTheAnchorOnThePageOrRecordsItsAbsence) {
  BrowserBench bench({});
  const auto& sb = bench.sb;
  sb.write(sb.chip_dir("TPS62840YBGR") / "info.json", R"({"mpn":"TPS62840YBGR"})");
  sb.standin_rule(desktop_rule("browser_navigate").out("{}"));
  // These rules match an eval whose expression contains "datasheet": the first search finds no
  // link, and the second returns the datasheet URL.
  sb.standin_rule(desktop_rule("browser_eval").times(1).json_contains({{"expr", "datasheet"}}).out(R"({"result":""})"));
  sb.standin_rule(desktop_rule("browser_eval")
                      .json_contains({{"expr", "datasheet"}})
                      .out(R"({"result":"https://www.ti.com/lit/ds/tps62840.pdf"})"));
  sb.standin_rule(desktop_rule("browser_fetch_url").out(fetched_body(make_pdf(3), "application/pdf")));

  auto r = bench.run({"pup-pdf-fetch", "TPS62840YBGR"});
  EXPECT_EQ(r.exit_code, 1);
  // With no --page-url, the maker's product page for the MPN is opened. Finding no link there
  // fails with a hint and records pup_no_pdf_link.
  EXPECT_EQ(r.err, "Error: no datasheet link found on https://www.ti.com/product/TPS62840YBGR; pass --pdf-url "
                   "<direct-url>\n");
  EXPECT_EQ(bench.ledger("TPS62840YBGR"), (Ledger{{"manufacturer", "attempted"}, {"manufacturer", "pup_no_pdf_link"}}));

  r = bench.run({"pup-pdf-fetch", "TPS62840YBGR", "--page-url", "https://www.ti.com/product/TPS62840"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "OK: found datasheet: https://www.ti.com/lit/ds/tps62840.pdf\n")) << r.out;
  EXPECT_TRUE(has(r.out, "OK: wrote " + (sb.chip_dir("TPS62840YBGR") / "TPS62840YBGR.pdf").string())) << r.out;
  // --page-url replaces the page that is opened; the link found there is fetched and written as
  // the chip's PDF.
  EXPECT_EQ(bench.desktop_calls("browser_navigate").back()["url"], "https://www.ti.com/product/TPS62840");
  EXPECT_EQ(bench.ledger("TPS62840YBGR").back(), std::make_pair(std::string("manufacturer"), std::string("OK")));

  // Unknown maker and no URL: nothing is asked of the browser.
  sb.write(sb.chip_dir("ZZQ1") / "info.json", R"({"mpn":"ZZQ1"})");
  // The call count before the run. An unchanged count afterwards proves that an unknown maker with
  // no URL reaches no desktop command.
  const auto calls = sb.standin_calls("ruvo-desktop").size();
  r = bench.run({"pup-pdf-fetch", "ZZQ1"});
  EXPECT_EQ(r.err, "Error: pass --pdf-url or --page-url for ZZQ1\n");
  EXPECT_EQ(sb.standin_calls("ruvo-desktop").size(), calls);
}

// A vault login written into a URL goes to the browser and nowhere else:
// not to the terminal, the heartbeat, the library or the runtime folder,
// even when the desktop echoes it back in an error.
TEST(VaultLogins, NeverLeaveTheBridge) {
  BrowserBench bench({"X"});
  const auto& sb = bench.sb;
  const std::string password = "pw-Zq81-unique";
  // A saved login for a wildcard host. Later runs that reach a matching host put it into the URL
  // sent to the bridge.
  ASSERT_EQ(sb.run({"creds", "save", "*.mouser.com", "buyer", password}).exit_code, 0);
  sb.write(sb.chip_dir("X") / "info.json", R"({"mpn":"X"})");
  // Every desktop answer repeats what it was sent.
  sb.standin_rule(desktop_rule("browser_navigate").times(1).out("{}"));
  sb.standin_rule(desktop_rule("browser_navigate").exit(1).err("cannot navigate {{json}}"));
  sb.standin_rule(desktop_rule("browser_open_window").exit(1).err("cannot open {{json}}"));
  sb.standin_rule(desktop_rule("browser_fetch_url").exit(1).err("cannot fetch {{json}}"));

  std::string seen;
  // Collects the stdout and stderr of every run, so one search covers all of them.
  auto run = [&](const std::vector<std::string>& args) {
    auto r = bench.run(args);
    seen += r.out + r.err;
    return r;
  };
  EXPECT_EQ(run({"scrape", "open", "X", "https://www.mouser.com/c/?q=X"}).exit_code, 0);
  EXPECT_EQ(run({"scrape", "navigate", "X", "https://www.mouser.com/p/1"}).exit_code, 1);
  EXPECT_EQ(run({"refetch", "X", "--format", "step", "--source", "mouser"}).exit_code, 1);
  EXPECT_EQ(run({"pup-pdf-fetch", "X", "--pdf-url", "https://www.mouser.com/ds/x.pdf"}).exit_code, 1);
  // Echoed errors did reach the output, so the password's absence below is not just the absence of
  // any echo.
  EXPECT_TRUE(has(seen, "cannot open")) << seen;  // the echoes did come back, cleaned
  EXPECT_TRUE(has(seen, "cannot fetch")) << seen;

  // The bridge did get the login, so the checks below mean something.
  std::string sent;
  // Joining every argument sent to the desktop shows the login really was embedded as
  // user:password@host.
  for (const auto& call : sb.standin_calls("ruvo-desktop"))
    for (const auto& arg : call) sent += arg;
  EXPECT_TRUE(has(sent, "buyer:" + password + "@www.mouser.com")) << sent;

  EXPECT_FALSE(has(seen, password)) << seen;
  // Besides the terminal output, every regular file under the library, runtime and temporary
  // folders is searched for the password.
  for (const auto& dir : {sb.library(), sb.runtime(), sb.tmp()})
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file()) EXPECT_FALSE(has(slurp(entry.path()), password)) << entry.path();
}

}  // namespace
}  // namespace pw::test
