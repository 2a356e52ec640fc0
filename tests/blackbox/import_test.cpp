// `import` with real files: bundles, single files, directories, refusals,
// provenance and the fetch log.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixture_files.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

using nlohmann::json;

// Parses the file's text; a malformed file throws, which fails the test.
json read_json(const Sandbox& sb, const fs::path& p) { return json::parse(sb.read(p)); }

// nlohmann::json objects keep their keys sorted by default, so these lists come out in
// alphabetical order, not the order in which they were written.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// No --mpn is given, so the MPN comes from the archive's name. The members are renamed after it,
// the readme is not filed, and the STP file in a subfolder becomes the .step.
TEST(Import, BundleFilesTheChipWithProvenance) {
  Sandbox sb;
  auto zip = sb.write("home/Downloads/ul_TPS62840YBGR.zip",
                      make_zip({{"foo.kicad_sym", kicad_sym_text()},
                                {"foo.kicad_mod", kicad_mod_text()},
                                {"3d/foo.STP", step_text()},
                                {"readme.txt", "hello"}}));
  auto r = sb.run({"import", zip.string(), "--content-origin", "Ultra Librarian", "--discovery-source", "digikey",
                   "--source-url", "https://example.com/x", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto chip = sb.chip_dir("TPS62840YBGR");
  // Compares only the import listing, meaning everything before the heartbeat text.
  EXPECT_EQ(r.out.substr(0, r.out.find("OK: heartbeat")),
            "imported into " + chip.string() +
                "\n"
                "  + TPS62840YBGR.kicad_mod\n"
                "  + TPS62840YBGR.kicad_sym\n"
                "  + TPS62840YBGR.step\n");
  EXPECT_NE(r.out.find("OK: heartbeat TPS62840YBGR → imported\n"), std::string::npos);
  EXPECT_NE(r.out.find("HINT: heartbeat: `ruvo-partwell heartbeat TPS62840YBGR imported`\n"), std::string::npos);
  EXPECT_EQ(sb.read(chip / "TPS62840YBGR.step"), step_text());
  // The variant copies carry the content origin, lowercased and without its space, in their names.
  EXPECT_EQ(sb.read(chip / "TPS62840YBGR.ultralibrarian.kicad_sym"), kicad_sym_text());
  EXPECT_EQ(sb.read(chip / "TPS62840YBGR.ultralibrarian.kicad_mod"), kicad_mod_text());

  auto provenance = read_json(sb, chip / "TPS62840YBGR-file-provenance.json");
  ASSERT_EQ(keys_of(provenance),
            (std::vector<std::string>{"TPS62840YBGR.kicad_mod", "TPS62840YBGR.kicad_sym", "TPS62840YBGR.step"}));
  const auto& step = provenance["TPS62840YBGR.step"];
  // The keys of a single file's record, in sorted order.
  EXPECT_EQ(keys_of(step), (std::vector<std::string>{"content_origin", "discovery_source", "fetched_at", "url"}));
  EXPECT_EQ(step["content_origin"], "Ultra Librarian");
  EXPECT_EQ(step["discovery_source"], "digikey");
  EXPECT_EQ(step["url"], "https://example.com/x");

  auto log = read_json(sb, chip / "TPS62840YBGR-fetch-log.json");
  // One log entry per filed member; the third one is the step.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(keys_of(log[0]), (std::vector<std::string>{"at", "magic_ok", "size_bytes", "src_path", "target"}));
  EXPECT_EQ(log[2]["target"], "TPS62840YBGR.step");
  EXPECT_EQ(log[2]["size_bytes"], step_text().size());
  EXPECT_EQ(log[2]["magic_ok"], true);
  // The extraction directory is gone after a successful bundle.
  for (const auto& e : fs::directory_iterator(sb.tmp())) ADD_FAILURE() << "left behind: " << e.path();
}

// Every refusal must match the exact layout "Error: magic-byte check failed for <path>", a blank
// line, "Caused by:", and then the indented cause followed by the path. The destination file must
// not exist afterwards.
TEST(Import, RefusalsCarryTheSpecificCause) {
  Sandbox sb;
  struct Case {
    const char* name;
    std::string content;
    std::string cause;  // the line after "Caused by:"
  };
  const std::vector<Case> cases = {
      {"X1.kicad_sym", html_denial_page(), "file looks like HTML (probably a CDN denial / 404 page), not a kicad_sym: "},
      {"X1.kicad_sym", "(not a symbol lib)", "not a real KiCad symbol library: "},
      {"X1.kicad_mod", "(pad)", "not a real KiCad footprint: "},
      {"X1.STEP", "garbage", "not a real STEP (missing ISO-10303-21 header): "},
      {"X1.pdf", "<!DOCTYPE html><p>denied", "file looks like HTML (probably a CDN denial / 404 page), not a pdf: "},
      {"X1.pdf", "%PD", "not a real PDF (missing %PDF magic): "},
      {"X1.pdf", "%PDF", "not a real PDF (missing %PDF magic): "},  // no version, and too short
      {"X1.pdf", "%PDF<html>denied</html>", "not a real PDF (missing %PDF magic): "},
      {"X1.pdf", make_pdf(2),
       "PDF has only 2 page(s) — not a real datasheet (likely a CDN cover/denial/selection page). A genuine chip "
       "datasheet is many pages with a pinout. Refusing the import: "},
      {"X1.wrl", "<html><body>", "file looks like HTML (probably a CDN denial / 404 page), not a wrl: "},
  };
  for (const auto& c : cases) {
    auto path = sb.write(std::string("in/") + c.name, c.content);
    auto r = sb.run({"import", path.string(), "--mpn", "X1", "--no-validate"});
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.err, "Error: magic-byte check failed for " + path.string() + "\n\nCaused by:\n    " + c.cause +
                         path.string() + "\n")
        << c.name;
    // substr(3) drops the "X1." prefix of the case name, keeping its extension. For example,
    // "X1.pdf" gives "pdf", and the check is then on the chip's "X1.pdf".
    EXPECT_FALSE(fs::exists(sb.chip_dir("X1") / ("X1." + std::string(c.name).substr(3)))) << c.name;
  }
}

// An HTML page is accepted as a .lbr library, and a 3-page PDF passes where the 2-page one above
// is refused.
TEST(Import, UncheckedKindsAndRealPdfsPass) {
  Sandbox sb;
  auto lbr = sb.write("in/part.lbr", html_denial_page());  // libraries are not checked
  auto pdf = sb.write("in/X1.pdf", make_pdf(3));
  for (const auto& p : {lbr, pdf}) {
    auto r = sb.run({"import", p.string(), "--mpn", "X1", "--no-validate"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_TRUE(fs::exists(sb.chip_dir("X1") / "X1.lbr"));
  EXPECT_TRUE(fs::exists(sb.chip_dir("X1") / "X1.pdf"));
}

// The step member is filed before the HTML symbol fails the check. It stays, and the fetch log is
// written, but no provenance is recorded for the chip.
TEST(Import, FailingMemberKeepsEarlierCopiesAndCreditsNothing) {
  Sandbox sb;
  auto zip = sb.write("in/ABC123.zip", make_zip({{"a.step", step_text()}, {"b.kicad_sym", html_denial_page()}}));
  auto r = sb.run({"import", zip.string(), "--content-origin", "manufacturer"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("b.kicad_sym"), std::string::npos) << r.err;
  auto chip = sb.chip_dir("ABC123");
  EXPECT_TRUE(fs::exists(chip / "ABC123.step"));
  EXPECT_FALSE(fs::exists(chip / "ABC123.kicad_sym"));
  EXPECT_FALSE(fs::exists(chip / "ABC123-file-provenance.json"));
  EXPECT_TRUE(fs::exists(chip / "ABC123-fetch-log.json"));
}

TEST(Import, DirectoriesNestedZipsAndSkips) {
  Sandbox sb;
  sb.write("in/bundle/notes.txt", "skip me");
  sb.write("in/bundle/sub/X1.kicad_mod", kicad_mod_text());
  // A zip inside a zip; the step in the innermost one must still be found and filed as X1.step.
  sb.write("in/bundle/inner.zip", make_zip({{"deep.zip", make_zip({{"x.step", step_text()}})}}));
  auto r = sb.run({"import", (sb.root() / "in/bundle").string(), "--mpn", "X1", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("  + X1.step\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  + X1.kicad_mod\n"), std::string::npos) << r.out;

  auto nothing = sb.write("in/empty/readme.md", "x");
  // A folder with no recognized files is not an error; it exits 0 and says so.
  r = sb.run({"import", nothing.parent_path().string(), "--mpn", "X2", "--no-validate"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("  (no recognized files found in " + nothing.parent_path().string() + ")\n"),
            std::string::npos);
}

TEST(Import, DirectoryWalkOrderDecidesWhichMemberWins) {
  Sandbox sb;
  // Depth first: the folder's own files, then its sub-folders, the one
  // listed last first. The member imported last is the one that stays.
  sb.write("in/walk/x.step", step_text() + "root");
  sb.write("in/walk/a/x.step", step_text() + "a");
  sb.write("in/walk/b/x.step", step_text() + "b");
  auto r = sb.run({"import", (sb.root() / "in/walk").string(), "--mpn", "W1", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Following the stated walk, the three steps are imported as root, then b, then a. The last
  // import, a, is the one whose content stays.
  EXPECT_EQ(sb.read(sb.chip_dir("W1") / "W1.step"), step_text() + "a");
  auto log = read_json(sb, sb.chip_dir("W1") / "W1-fetch-log.json");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["src_path"], (sb.root() / "in/walk/x.step").string());
  EXPECT_EQ(log[1]["src_path"], (sb.root() / "in/walk/b/x.step").string());
  EXPECT_EQ(log[2]["src_path"], (sb.root() / "in/walk/a/x.step").string());
}

// A missing path and a file name from which no MPN can be inferred both exit 1, each with its own
// exact message.
TEST(Import, PathAndMpnErrors) {
  Sandbox sb;
  auto r = sb.run({"import", "/no/such/file.zip"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: path does not exist: /no/such/file.zip\n");
  auto letters = sb.write("in/onlyletters.step", step_text());
  r = sb.run({"import", letters.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: could not infer MPN from path '" + letters.string() + "' — pass --mpn\n");
}

TEST(Import, VariantCopyNamedAfterUnknownOrigin) {
  Sandbox sb;
  auto sym = sb.write("in/X1.kicad_sym", kicad_sym_text());
  auto r = sb.run({"import", sym.string(), "--mpn", "X1", "--discovery-source", "digikey", "--no-validate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // No --content-origin was given, so the variant copy is named with "unknown".
  EXPECT_TRUE(fs::exists(sb.chip_dir("X1") / "X1.unknown.kicad_sym"));
}

// A1 has a step source and a ledger, B2 records its step source as "None", and C3 already has
// provenance. Only A1 is recovered; B2 is listed as unrecorded, and C3 is not mentioned at all.
TEST(BackfillProvenance, DerivesFromStepSourceAndLedger) {
  Sandbox sb;
  sb.write_chip_file("A1", "A1.step", step_text());
  sb.write_chip_file("A1", "A1.kicad_sym", kicad_sym_text());
  sb.write_chip_file("A1", "info.json", R"({"step_source":"SnapMagic","fetched_via_chain":[
      {"source":"mouser","outcome":"OK","note":null,"at":1},{"source":"digikey","outcome":"attempted","note":null,"at":2}]})");
  sb.write_chip_file("B2", "B2.step", step_text());
  sb.write_chip_file("B2", "info.json", R"({"step_source":"None"})");
  sb.write_chip_file("C3", "C3.step", step_text());
  sb.write_chip_file("C3", "C3-file-provenance.json", R"({"C3.step":{"discovery_source":"manufacturer","content_origin":"manufacturer","url":"","fetched_at":1}})");

  auto r = sb.run({"backfill-provenance"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "  A1 → recovered source for: A1.step, A1.kicad_sym\n"
            "\n"
            "backfill: recovered provenance on 1 chip(s).\n"
            "\n"
            "Source genuinely UNRECORDED (no signal to derive from — refetch to capture):\n"
            "  B2: B2.step\n");
  auto a1 = json::parse(sb.read(sb.chip_dir("A1") / "A1-file-provenance.json"));
  EXPECT_EQ(a1["A1.step"]["discovery_source"], "SnapMagic");
  // The symbol gets its source from the ledger and is flagged as derived and recovered.
  EXPECT_EQ(a1["A1.kicad_sym"]["discovery_source"], "mouser");
  EXPECT_EQ(a1["A1.kicad_sym"]["derived"], true);
  EXPECT_EQ(a1["A1.kicad_sym"]["recovered"], true);
  auto b2 = json::parse(sb.read(sb.chip_dir("B2") / "B2-file-provenance.json"));
  // A record is still written for B2, marked unknown and not recovered.
  EXPECT_EQ(b2["B2.step"]["discovery_source"], "unknown");
  EXPECT_EQ(b2["B2.step"]["recovered"], false);

  // A second pass finds nothing new.
  r = sb.run({"backfill-provenance"});
  // On the second pass B2 already has a record, so the unrecorded list no longer appears.
  EXPECT_EQ(r.out, "\nbackfill: recovered provenance on 0 chip(s).\n");
}

// A datasheet credited to the symbol library is credited again with the discovery source, content
// origin and url of the chip's manufacturer step record, and a note says why.
TEST(BackfillProvenance, DatasheetCreditedToKicadGoesToTheManufacturer) {
  Sandbox sb;
  sb.write_chip_file("D4", "D4.pdf", make_pdf(3));
  sb.write_chip_file("D4", "D4.step", step_text());
  sb.write_chip_file("D4", "D4-file-provenance.json", R"({
      "D4.pdf":{"discovery_source":"KiCad","content_origin":"kicad","url":"","fetched_at":1},
      "D4.step":{"discovery_source":"manufacturer","content_origin":"Manufacturer","url":"https://mfr.example/d4","fetched_at":1}})");
  auto r = sb.run({"backfill-provenance", "--mpn", "D4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "  D4 → recovered source for: D4.pdf\n\nbackfill: recovered provenance on 1 chip(s).\n");
  auto d4 = json::parse(sb.read(sb.chip_dir("D4") / "D4-file-provenance.json"));
  EXPECT_EQ(d4["D4.pdf"]["discovery_source"], "manufacturer");
  EXPECT_EQ(d4["D4.pdf"]["content_origin"], "Manufacturer");
  EXPECT_EQ(d4["D4.pdf"]["url"], "https://mfr.example/d4");
  EXPECT_EQ(d4["D4.pdf"]["corrected"],
            "datasheet re-sourced to the manufacturer (was mis-tagged to the KiCad library, which ships no PDFs)");
}

}  // namespace
}  // namespace pw::test
