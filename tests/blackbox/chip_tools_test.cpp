// validate, pinmine, thumbnails, enrich and describe as the agent runs them,
// with the sibling tools played by the stand-in, and the follow-ups that end
// every import.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <httplib.h>

#include "support/background_program.h"
#include "support/fixture_files.h"
#include "support/sandbox.h"
#include "support/working_tools.h"
#include "test_paths.h"

namespace pw::test {
namespace {

const std::string kMpn = "TPS62840YBGR";

fs::path write_bundle(const Sandbox& sb) {
  return sb.write("home/Downloads/ul_" + kMpn + ".zip",
                  make_zip({{"foo.kicad_sym", kicad_sym_text()},
                            {"foo.kicad_mod", kicad_mod_text()},
                            {"foo.step", step_text()},
                            {"datasheet.pdf", make_pdf(6)}}));
}

TEST(ImportFollowUps, AFullBundleEndsValidatedAndThumbnailed) {
  Sandbox sb;
  install_working_tools(sb);
  auto r = sb.run({"import", write_bundle(sb).string(), "--content-origin", "ultralibrarian"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string expected_run =
      "\nrunning validation (pinmine + tally) — gold-dataset gate\n"
      "OK: validate " + kMpn + " — running pinmine …\n"
      "pinmine: reading datasheet\n"  // the extractor's own output reaches the terminal
      "OK: pinmine complete; running tally …\n"
      "OK: validation status persisted to " + (sb.chip_dir(kMpn) / (kMpn + "-validation-status.json")).string() + "\n"
      "OK: " + kMpn + " → GOLDEN (every source agrees)\n"
      "  thumbnails: +chip3d +footprint +symbol\n";
  EXPECT_NE(r.out.find(expected_run), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OK: heartbeat " + kMpn + " → thumbnails ready\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("HINT: "), std::string::npos);
  EXPECT_EQ(r.out.find("not built"), std::string::npos) << r.out;
  // The per-source copies got their own previews; the main ones were drawn too.
  EXPECT_TRUE(fs::exists(sb.chip_dir(kMpn) / (kMpn + "-symbol.ultralibrarian.svg")));
  EXPECT_TRUE(fs::exists(sb.chip_dir(kMpn) / (kMpn + "-footprint.svg")));

  auto done = sb.run({"done", "--mpn", kMpn});
  ASSERT_EQ(done.exit_code, 0) << done.err;
  EXPECT_NE(done.out.find("  ✓ 7. Validated\n"), std::string::npos) << done.out;
}

TEST(ImportFollowUps, WithoutTheToolsTheImportStillSucceeds) {
  Sandbox sb;
  auto r = sb.run({"import", write_bundle(sb).string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("WARN: validate failed for " + kMpn + ": running pinmine extract — re-run with "
                       "`ruvo-partwell validate " + kMpn + "`\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("WARN: thumbnail render failed for " + kMpn +
                       ": running glyphcast once — install with `glyphcast install`\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(sb.chip_dir(kMpn) / (kMpn + ".step")));
  auto skipped = sb.run({"import", write_bundle(sb).string(), "--no-validate"});
  EXPECT_EQ(skipped.out.find("running validation"), std::string::npos);
}

TEST(Validate, ExitStatuses) {
  Sandbox sb;
  auto missing = sb.run({"validate", "NOPE1"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("Error: no chip directory at " + sb.chip_dir("NOPE1").string() +
                             " — run ruvo-partwell first"),
            std::string::npos)
      << missing.err;

  sb.write_chip_file(kMpn, "info.json", "{}");
  install_working_tools(sb, "unrecoverable");
  auto human = sb.run({"validate", kMpn});
  EXPECT_EQ(human.exit_code, 1);
  EXPECT_NE(human.out.find("WARN: " + kMpn + " → NEEDS_HUMAN\n    reason: pins disagree\n"), std::string::npos)
      << human.out;
  EXPECT_NE(human.err.find("Error: validation needs human review: pins disagree"), std::string::npos) << human.err;

  Sandbox golden;
  golden.write_chip_file(kMpn, "info.json", "{}");
  install_working_tools(golden);
  auto ok = golden.run({"validate", kMpn});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(golden.standin_calls("ruvo-pinmine"),
            (std::vector<std::vector<std::string>>{
                {"extract", golden.chip_dir(kMpn).string(), "--force", "--json-only"}}));
}

// The cross-checker wants the symbol from another source: the program runs
// its own refetch as a child, and a failed child costs only that repair.
TEST(Validate, RefetchRunsTheProgramItself) {
  Sandbox sb;
  sb.write_chip_file(kMpn, "info.json", "{}");
  sb.add_standin("ruvo-tally");
  sb.standin_rule(StandinRule("ruvo-tally").args({"check", "*", "--json-only"}).write_file(
      "{{arg.2}}/{{name:arg.2}}-tally.result.json",
      R"({"status": "divergent", "hints": [{"action": "refetch_library_source", "format": "kicad_sym",
          "suggested_sources": ["Ultra Librarian"]}]})"));
  install_working_tools(sb);  // its tally rule comes second and is never reached

  auto r = sb.run({"validate", kMpn});
  EXPECT_NE(r.out.find("OK: tally round 1 — refetch_library_source kicad_sym from Ultra Librarian (suspect: ?, "
                       "no notes)\n"
                       "OK: invoking `ruvo-partwell refetch " + kMpn +
                       " --format kicad_sym --source cse_ul` (180s download window)\n"),
            std::string::npos)
      << r.out;
  // No desktop here, so the child fails; that costs only this repair.
  EXPECT_NE(r.err.find("WARN: refetch kicad_sym/Ultra Librarian failed: partwell refetch exited non-zero"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("    reason: 1 divergent axis hint(s) → refetch needed: kicad_sym\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(sb.standin_calls("ruvo-tally").size(), 1u);
  EXPECT_EQ(r.exit_code, 1);
}

TEST(Pinmine, RefusesACoverPageAndExtractsFromARealDatasheet) {
  Sandbox sb;
  install_working_tools(sb);
  sb.write_chip_file(kMpn, kMpn + ".pdf", make_pdf(2));
  auto refused = sb.run({"pinmine", kMpn});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out,
            "HINT: " + kMpn + ": datasheet NOT usable for pinmine — datasheet is only 2 page(s) — a CDN cover/denial "
            "page, not the real datasheet. Re-fetch a real datasheet (`ruvo-partwell pup-pdf-fetch " + kMpn +
            " --pdf-url <mfr lit URL>`), then re-run.\n");
  EXPECT_NE(refused.err.find("Error: pinmine needs a real datasheet for " + kMpn + ": datasheet is only 2 page(s)"),
            std::string::npos);
  EXPECT_TRUE(sb.standin_calls("ruvo-pinmine").empty());

  sb.write_chip_file(kMpn, kMpn + ".pdf", make_pdf(5));
  auto r = sb.run({"pinmine", kMpn});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("OK: datasheet ready — 5 pages, pinout detected\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  thumbnails: +chip3d +footprint +symbol\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OK: " + kMpn + " — pinmine symbol + footprint extracted from the datasheet\n"),
            std::string::npos);
  const std::string extracted = (sb.chip_dir(kMpn) / (kMpn + "-footprint.extracted.json")).string();
  auto footprint_calls = sb.standin_calls("ruvo-footprint");
  ASSERT_FALSE(footprint_calls.empty());
  EXPECT_EQ(footprint_calls[0], (std::vector<std::string>{"placement", "--write", "--file", extracted}));
  EXPECT_TRUE(fs::exists(sb.chip_dir(kMpn) / (kMpn + "-footprint.pinmine.svg")));
}

TEST(Pinmine, AFailedExtractionNamesItsSummary) {
  Sandbox sb;
  sb.add_standin("ruvo-pinmine");
  sb.write_chip_file(kMpn, kMpn + ".pdf", make_pdf(4));
  sb.standin_rule(StandinRule("ruvo-pinmine").exit(3).times(1));
  sb.standin_rule(StandinRule("ruvo-pinmine").exit(3).write_file(
      "{{arg.2}}/{{name:arg.2}}-extraction.result.json", R"({"status": "unrecoverable", "summary": "no pin table"})"));
  auto bare = sb.run({"pinmine", kMpn});
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_NE(bare.err.find("Error: pinmine extraction failed for " + kMpn + ": see extraction.result.json"),
            std::string::npos)
      << bare.err;
  auto summarised = sb.run({"pinmine", kMpn});
  EXPECT_NE(summarised.err.find("Error: pinmine extraction failed for " + kMpn + ": no pin table"), std::string::npos);
  auto absent = sb.run({"pinmine", "NOPE1"});
  EXPECT_NE(absent.err.find("Error: library/NOPE1/ does not exist"), std::string::npos);
}

TEST(Thumbnails, OneChipAndTheWholeLibrary) {
  Sandbox sb;
  sb.add_standin("ruvo-glyphcast");
  sb.standin_rule(StandinRule("ruvo-glyphcast").args({"once", "ZZ9"}).exit(2).err("boom\n"));
  install_working_tools(sb);
  sb.write_chip_file("AB1", "AB1.kicad_sym", kicad_sym_text());
  sb.write_chip_file("ZZ9", "info.json", "{}");
  sb.write(sb.library() / ".cache/x", "");
  sb.write(sb.library() / "notes.txt", "");

  auto one = sb.run({"thumbnails", "--mpn", "AB1", "--force"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_NE(one.out.find("  AB1                      +chip3d +footprint +symbol\n"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("OK: heartbeat AB1 → thumbnails ready\n"), std::string::npos) << one.out;
  EXPECT_TRUE(fs::exists(sb.chip_dir("AB1") / ".thumb-pending"));

  // A renderer that fails as a whole leaves nothing ready for that chip.
  auto failed = sb.run({"thumbnails", "--mpn", "ZZ9"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("the thumbnails of ZZ9 could not be drawn"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.out.find("thumbnails ready"), std::string::npos) << failed.out;

  auto all = sb.run({"thumbnails"});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.out.substr(0, all.out.find('\n') + 1), "rendering thumbnails for every chip in library/...\n");
  EXPECT_NE(all.out.find("  ZZ9                      !setup\n    ERR setup: glyphcast exited Some(2): boom\n"),
            std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("\nOK: 2 chips processed — 3 generated, 0 skipped (up-to-date), 1 errors\n"
                         "HINT: open the dashboard to see them: `ruvo-partwell dashboard ensure`\n"),
            std::string::npos)
      << all.out;
  auto glyph_calls = sb.standin_calls("ruvo-glyphcast");
  EXPECT_EQ(glyph_calls.size(), 4u);  // AB1, ZZ9 alone, then both

  auto missing = sb.run({"thumbnails", "--mpn", "NOPE1"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");  // no heartbeat, so no stub chip for a mistyped MPN
  EXPECT_NE(missing.err.find("Error: library/NOPE1/ does not exist"), std::string::npos);
  EXPECT_FALSE(fs::exists(sb.chip_dir("NOPE1")));

  Sandbox empty;
  auto none = empty.run({"thumbnails"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_NE(none.out.find("OK: 0 chips processed — 0 generated, 0 skipped (up-to-date), 0 errors\n"),
            std::string::npos);
}

TEST(Enrich, PrintsWhatItFoundAndDescribeKeepsAnUnreadableRecord) {
  Sandbox sb;
  sb.add_standin("ruvo-parts-search");
  sb.standin_rule(StandinRule("ruvo-parts-search").args({"search", "X1"}).out(
      "cache miss\n"
      R"({"mouser": {"hits": [{"mpn": "X1", "vendor": "Mouser", "description": "Voltage Regulator A 12V 1.5A",
          "stock": 12, "flags": ["NRND"]}, {"mpn": "X1-TR"}]}})"));
  sb.write_chip_file("X1", "info.json", "{}");
  auto r = sb.run({"enrich", "X1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "OK: X1 description — Voltage Regulator\n"
            "OK: X1 stock.json written (stock + pricing + lifecycle)\n"
            "OK: X1 orderable variants: X1, X1-TR\n");
  EXPECT_EQ(Json::parse(sb.read(sb.chip_dir("X1") / "stock.json"))["mouser"]["lifecycle"], "nrnd_or_eol");

  sb.write_chip_file("X1", "info.json", "{oops");
  auto d = sb.run({"describe", "X1", "Step-down converter, 1.8 V"});
  ASSERT_EQ(d.exit_code, 0) << d.err;
  EXPECT_EQ(d.out, "OK: X1 description set (26 chars)\n");
  EXPECT_NE(d.err.find("info.json.unreadable-"), std::string::npos) << d.err;
  EXPECT_EQ(Json::parse(sb.read(sb.chip_dir("X1") / "info.json"))["description"], "Step-down converter, 1.8 V");
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(sb.chip_dir("X1")))
    kept = kept || (entry.path().filename().string().rfind("info.json.unreadable-", 0) == 0 &&
                    sb.read(entry.path()) == "{oops");
  EXPECT_TRUE(kept);

  auto missing = sb.run({"describe", "NOPE1", "text"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("heartbeat or import once first to create it"), std::string::npos);
}

std::vector<std::vector<std::string>> wait_for_calls(const Sandbox& sb, const std::string& program, std::size_t n) {
  auto calls = sb.standin_calls(program);
  for (int i = 0; i < 200 && calls.size() < n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    calls = sb.standin_calls(program);
  }
  return calls;
}

// The dashboard's buttons start the program's own commands, detached.
TEST(DashboardKicks, StartTheProgramsOwnCommands) {
  Sandbox sb;
  install_working_tools(sb);
  sb.write_chip_file(kMpn, "info.json", "{}");
  BackgroundProgram server({PARTWELL_BINARY, "serve", "--port", std::to_string(sb.dashboard_port())},
                           sb.environment(), sb.root() / "output");
  ASSERT_TRUE(server.wait_for_output("(open in Vantio")) << server.err();
  httplib::Client client("127.0.0.1", sb.dashboard_port());

  auto validate = client.Post("/api/validate/" + kMpn, "", "application/json");
  ASSERT_TRUE(validate);
  EXPECT_EQ(validate->status, 200);
  auto tally = wait_for_calls(sb, "ruvo-tally", 1);
  ASSERT_EQ(tally.size(), 1u);
  EXPECT_EQ(tally[0], (std::vector<std::string>{"check", sb.chip_dir(kMpn).string(), "--json-only"}));
  for (int i = 0; i < 200 && !fs::exists(sb.chip_dir(kMpn) / (kMpn + "-validation-status.json")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(sb.chip_dir(kMpn) / (kMpn + "-validation-status.json")));

  auto thumbs = client.Post("/api/thumbnails/" + kMpn, "", "application/json");
  ASSERT_TRUE(thumbs);
  EXPECT_EQ(thumbs->status, 200);
  auto glyph = wait_for_calls(sb, "ruvo-glyphcast", 1);
  ASSERT_EQ(glyph.size(), 1u);
  EXPECT_EQ(glyph[0], (std::vector<std::string>{"once", kMpn}));
  EXPECT_TRUE(fs::exists(sb.chip_dir(kMpn) / ".thumb-pending"));  // forced

  auto refetch = client.Post("/api/refetch/" + kMpn + "?format=kicad_sym&source=mouser", "", "application/json");
  ASSERT_TRUE(refetch);
  EXPECT_EQ(refetch->status, 200);
  EXPECT_EQ(Json::parse(refetch->body)["action"], "refetch");
}

}  // namespace
}  // namespace pw::test
