// `done` and `gate` on a fixture library: a complete chip, a 7/9 chip and a stub.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/fixture_files.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

// Everything a finished chip has; `with_libraries` adds the Altium and Fusion
// libraries that make it fully complete.
void write_finished_chip(const Sandbox& sb, const std::string& mpn, bool with_libraries) {
  // Four pages; the gate test below shows a two-page PDF being rejected as a cover page.
  sb.write_chip_file(mpn, mpn + ".pdf", make_pdf(4));
  sb.write_chip_file(mpn, mpn + ".step", step_text());
  sb.write_chip_file(mpn, mpn + ".kicad_sym", kicad_sym_text(mpn));
  sb.write_chip_file(mpn, mpn + ".kicad_mod", kicad_mod_text(mpn));  // pad 1 sits NW
  // The provenance record is built as JSON text by hand, with one object per file.
  std::string provenance = "{";
  std::vector<std::string> files = {".pdf", ".step", ".kicad_sym", ".kicad_mod"};
  // Without these two files the chip stops at 7/9, with levels 4 and 5 missing.
  if (with_libraries) {
    sb.write_chip_file(mpn, mpn + ".IntLib", "altium");
    sb.write_chip_file(mpn, mpn + ".lbr", "<eagle/>");
    files.push_back(".IntLib");
    files.push_back(".lbr");
  }
  // Puts a comma before every entry but the first. For mpn "A" the result is
  // {"A.pdf":{...},"A.step":{...},...}, keyed by full file name.
  for (std::size_t i = 0; i < files.size(); ++i)
    provenance += (i ? "," : "") + std::string("\"") + mpn + files[i] +
                  R"(":{"discovery_source":"manufacturer","content_origin":"manufacturer","url":"","fetched_at":1})";
  sb.write_chip_file(mpn, mpn + "-file-provenance.json", provenance + "}");
  sb.write_chip_file(mpn, mpn + "-symbol.svg", "<svg/>");
  sb.write_chip_file(mpn, mpn + "-footprint.svg", "<svg/>");
  sb.write_chip_file(mpn, mpn + "-3d-iso.png", "png");
  // A "golden" tally counts as validated; the next test shows that "ok" does not.
  sb.write_chip_file(mpn, mpn + "-validation-status.json", R"({"tally_status":"golden"})");
  sb.write_chip_file(mpn, mpn + "-extraction.result.json", R"({"status":"ok"})");
  sb.write_chip_file(mpn, "stock.json", R"({"mouser":{"stock":1200}})");
  // The pin-1 corner placed by the user, NW, matches the footprint's pad 1, NW. THIN1 below uses
  // SE to force a mismatch.
  sb.write_chip_file(mpn, mpn + ".partloom.json", R"({"signed_at":"2026-12-01T10:00:00Z","user_placed_pin1":{"corner":"NW"}})");
}

// The exact `done` report for a 7/9 chip. It has a header, nine level lines, an arrow with the
// action for each missing level, and one HINT naming the first missing level.
const std::string kSevenOfNine =
    "SEVEN1 — 7/9 levels complete\n"
    "  ✓ 1. Datasheet PDF\n"
    "  ✓ 2. 3D STEP model\n"
    "  ✓ 3. KiCad sym+mod\n"
    "  ✗ 4. Altium library → fetch .IntLib or .SchLib+.PcbLib from SnapMagic/CSE\n"
    "  ✗ 5. Fusion .lbr → fetch .lbr from SnapMagic/CSE\n"
    "  ✓ 6. Thumbnails\n"
    "  ✓ 7. Validated\n"
    "  ✓ 8. Mouser stock\n"
    "  ✓ 9. File provenance\n"
    "\n"
    "HINT: next step for SEVEN1: Altium library — fetch .IntLib or .SchLib+.PcbLib from SnapMagic/CSE\n"
    "\n";

TEST(Done, LaddersPerChipAndSummary) {
  Sandbox sb;
  write_finished_chip(sb, "COMPLETE1", true);
  write_finished_chip(sb, "SEVEN1", false);
  // STUB1 has only an info.json, so none of the nine levels is met.
  sb.write_chip_file("STUB1", "info.json", R"({"mpn":"STUB1","stage":"planned","started_at":1,"status":"in_progress"})");

  auto r = sb.run({"done", "--mpn", "SEVEN1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kSevenOfNine);  // one chip: no summary line

  r = sb.run({"done"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // rfind at position 0 checks that the whole report begins with COMPLETE1's block.
  EXPECT_EQ(r.out.rfind("COMPLETE1 — 9/9 levels complete\n  ✓ 1. Datasheet PDF\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("  ✓ 9. File provenance\n\nSEVEN1 — 7/9"), std::string::npos) << r.out;  // no hint at 9/9
  EXPECT_NE(r.out.find(kSevenOfNine), std::string::npos);
  EXPECT_NE(r.out.find("STUB1 — 0/9 levels complete\n"
                       "  ✗ 1. Datasheet PDF → fetch <MPN>.pdf from mfr → SnapMagic → Mouser → DigiKey\n"
                       "  ✗ 2. 3D STEP model → fetch STEP from mfr or DigiKey models page\n"
                       "  ✗ 3. KiCad sym+mod → fetch .kicad_sym + .kicad_mod from UL/SnapMagic/stdlib\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  ✗ 7. Validated → run: `ruvo-partwell validate <MPN>` (needs PDF + sym + mod)\n"),
            std::string::npos);
  // The summary counts only chips at 9/9: here 1 of 3. It is preceded by a blank line and appears
  // only when several chips are reported.
  const std::string summary = "\n\nSUMMARY: 1/3 chips at level 9 (fully complete)\n";
  EXPECT_EQ(r.out.substr(r.out.size() - summary.size()), summary);
}

TEST(Done, LevelNotesThatDependOnTheRecord) {
  Sandbox sb;
  write_finished_chip(sb, "NA1", false);
  // This replaces the info.json from the helper. An "altium_source" of "not_available" marks level
  // 4 as met, with a note saying so.
  sb.write_chip_file("NA1", "info.json", R"({"altium_source":"not_available"})");
  // An "ok" tally does not count as validated; the note asks for a re-run instead of a first run.
  sb.write_chip_file("NA1", "NA1-validation-status.json", R"({"tally_status":"ok"})");
  // SYM1 has only a symbol, so the level 3 note names just the missing .kicad_mod.
  sb.write_chip_file("SYM1", "SYM1.kicad_sym", kicad_sym_text());
  // "golden_with_variants" counts as validated even though GV1 has nothing else.
  sb.write_chip_file("GV1", "GV1-validation-status.json", R"({"tally_status":"golden_with_variants"})");
  auto r = sb.run({"done", "--mpn", "NA1"});
  EXPECT_NE(r.out.find("  ✓ 4. Altium library → (not available from any source)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ✗ 7. Validated → re-run: `ruvo-partwell validate <MPN>`\n"), std::string::npos);
  r = sb.run({"done", "--mpn", "SYM1"});
  EXPECT_NE(r.out.find("  ✗ 3. KiCad sym+mod → fetch .kicad_mod\n"), std::string::npos) << r.out;
  r = sb.run({"done", "--mpn", "GV1"});
  EXPECT_NE(r.out.find("  ✓ 7. Validated\n"), std::string::npos) << r.out;
}

TEST(Done, EmptyLibraryAndMissingChip) {
  Sandbox sb;
  auto r = sb.run({"done"});
  EXPECT_EQ(r.exit_code, 0);
  // Both commands treat an empty library as success and print the same line.
  EXPECT_EQ(r.out, "library is empty.\n");
  r = sb.run({"gate"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "library is empty.\n");
  r = sb.run({"done", "--mpn", "X"});
  // `done` and `gate` word their missing-chip errors differently, and both exit 1.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: no chip X in library\n");
  r = sb.run({"gate", "--mpn", "X"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: no chip in library named X\n");

  // --mpn asks that one folder, by the library listing's rule: a hidden
  // folder or a link to a chip is no chip.
  sb.write_chip_file("REAL1", "info.json", "{}");
  sb.write_chip_file(".hidden", "info.json", "{}");
  // LINK1 is a directory symlink to REAL1's folder, so it has a real info.json behind it.
  fs::create_directory_symlink(sb.chip_dir("REAL1"), sb.chip_dir("LINK1"));
  for (const char* name : {".hidden", "LINK1"}) {
    r = sb.run({"done", "--mpn", name});
    EXPECT_EQ(r.err, fmt::format("Error: no chip {} in library\n", name));
    r = sb.run({"gate", "--mpn", name});
    EXPECT_EQ(r.err, fmt::format("Error: no chip in library named {}\n", name));
  }
  r = sb.run({"done", "--mpn", "REAL1"});
  EXPECT_EQ(r.exit_code, 0);
  // A visible, real folder with just an empty info.json is a chip, at 0/9.
  EXPECT_EQ(r.out.rfind("REAL1 — 0/9 levels complete\n", 0), 0u) << r.out;
}

TEST(Gate, DefaultAndStrictModes) {
  Sandbox sb;
  write_finished_chip(sb, "COMPLETE1", true);
  write_finished_chip(sb, "SEVEN1", false);
  auto r = sb.run({"gate"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Default mode does not require the Altium and Fusion libraries, so SEVEN1 passes. --strict does
  // require them.
  EXPECT_EQ(r.out, "GATE: 2/2 cards complete\n\nOK: all 2 cards complete.\n");

  r = sb.run({"gate", "--strict"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "GATE: 1/2 cards complete (STRICT)\n"
            "\n"
            "Incomplete cards — DO NOT claim done while these exist:\n"
            "  SEVEN1: missing Altium (.SchLib+.PcbLib OR .IntLib), Fusion .lbr\n"
            "\n"
            "HINT: SEVEN1 → fetch Altium (.SchLib+.PcbLib OR .IntLib) (see `ruvo-partwell sources` for the ladder, then "
            "`ruvo-partwell heartbeat SEVEN1 \"<stage>\"` per stage)\n"
            "HINT: SEVEN1 → fetch Fusion .lbr (see `ruvo-partwell sources` for the ladder, then `ruvo-partwell "
            "heartbeat SEVEN1 \"<stage>\"` per stage)\n"
            "\n"
            "HINT: re-run `ruvo-partwell gate --strict` after each round of work — it returns 0 only when every card "
            "is complete.\n"
            "HINT: continue with SEVEN1: `ruvo-partwell next-source SEVEN1` names its next step.\n");
  // The failure count goes to stderr, and a failing gate exits 1.
  EXPECT_EQ(r.err, "Error: gate FAILED: 1 of 2 cards incomplete\n");
}

TEST(Gate, ItemsThatNeedALookInsideTheChip) {
  Sandbox sb;
  sb.write_chip_file("STUB1", "info.json", "{}");
  write_finished_chip(sb, "THIN1", false);
  // Overwrites the helper's four-page PDF with a two-page one.
  sb.write_chip_file("THIN1", "THIN1.pdf", make_pdf(2));                 // a cover page, not a datasheet
  // A failed extraction counts the same as no pinmine extraction.
  sb.write_chip_file("THIN1", "THIN1-extraction.result.json", R"({"status":"failed"})");
  // SE here against the footprint's NW pad 1 produces the pin-1 MISMATCH item.
  sb.write_chip_file("THIN1", "THIN1.partloom.json", R"({"signed_at":"x","user_placed_pin1":{"corner":"SE"}})");
  sb.write_chip_file("THIN1", "THIN1.lbr", "<eagle/>");                  // no provenance record
  auto r = sb.run({"gate"});
  // Even default mode fails on these items, unlike on SEVEN1's missing libraries.
  EXPECT_EQ(r.exit_code, 1);
  // STUB1's missing items appear in a fixed order, joined by commas.
  EXPECT_NE(r.out.find("  STUB1: missing datasheet.pdf, STEP, KiCad .kicad_sym, KiCad .kicad_mod, pinmine extraction "
                       "(symbol+footprint from the datasheet)\n"),
            std::string::npos)
      << r.out;
  // The inventory backfills the .lbr as "unknown" first: still no provenance.
  EXPECT_NE(r.out.find("  THIN1: missing GOOD datasheet — datasheet is only 2 page(s) — a CDN cover/denial page, not "
                       "the real datasheet, pinmine extraction (symbol+footprint from the datasheet), pin-1 MISMATCH: "
                       "chip SE vs footprint NW (re-align in partloom), provenance for THIN1.lbr (run "
                       "`backfill-provenance`, then refetch any still unknown)\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace pw::test
