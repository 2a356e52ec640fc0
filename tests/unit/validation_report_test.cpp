// The library validation report: files are judged by content and size, the
// consensus is counted from the cross-check, sources are listed with their
// labels, and an active project narrows the report to its chips.
#include "inventory/validation_report.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace pw::test {
namespace {

// Builds n copies of one character, so each size threshold can be probed one byte either side of
// its limit.
std::string bytes(std::size_t n, char c = 'x') { return std::string(n, c); }

TEST(ValidationReport, RequiredItemsAreJudgedByContent) {
  struct Case {
    std::string key, file, content;
    bool expected;
  };
  // PDF and STEP files are judged by their leading text: "<html>%PDF" fails because the marker is
  // not at the start, and "%PD" is too short. KiCad files pass from 50 bytes, SVG thumbnails from
  // 500 and the 3D thumbnail from 2000, so 49, 499 and 1999 bytes each fail.
  const std::vector<Case> cases = {
      {"datasheet_pdf", "M.pdf", "%PDF-1.7", true},
      {"datasheet_pdf", "M.pdf", "<html>%PDF", false},
      {"datasheet_pdf", "M.pdf", "%PD", false},
      {"step_3d", "M.step", "ISO-10303-21;\nHEADER;", true},
      {"step_3d", "M.step", "solid cube", false},
      {"kicad_symbol", "M.kicad_sym", bytes(50), true},
      {"kicad_symbol", "M.kicad_sym", bytes(49), false},
      {"kicad_footprint", "M.kicad_mod", bytes(50), true},
      {"thumb_symbol", "M-symbol.svg", bytes(500), true},
      {"thumb_symbol", "M-symbol.svg", bytes(499), false},
      {"thumb_footprint", "M-footprint.svg", bytes(500), true},
      {"thumb_3d", "M-3d-iso.png", bytes(2000), true},
      {"thumb_3d", "M-3d-iso.png", bytes(1999), false},
  };
  for (const Case& c : cases) {
    // A fresh sandbox for every case keeps a file from an earlier case from satisfying another
    // key.
    Sandbox sb;
    sb.write_chip_file("M", c.file, c.content);
    OrderedJson row = chip_validation(sb.chip_dir("M"), "M");
    EXPECT_EQ(row["required"][c.key], c.expected) << c.key << " " << c.content.substr(0, 12);
    // Counting the true items proves that a file satisfies only its own key, and that a failing
    // file leaves every required item false.
    int trues = 0;
    for (const auto& [k, v] : row["required"].items()) trues += v.get<bool>() ? 1 : 0;
    EXPECT_EQ(trues, c.expected ? 1 : 0) << c.key;
    // A single file never makes a chip complete, because the other required items are absent.
    EXPECT_FALSE(row["complete"]);
  }
}

TEST(ValidationReport, ExtrasConsensusAndSources) {
  Sandbox sb;
  // The padded description counts as present here, while the five-character "short" in the next
  // test does not.
  sb.write_chip_file("M", "info.json",
                     R"j({"manufacturer":"STMicroelectronics","description":"  a long enough text  ",)j"
                     R"j("step_source":"mfr-st","step_url":"https://example.com/m.step"})j");
  sb.write_chip_file("M", "M.pdf", "%PDF-1.4");
  sb.write_chip_file("M", "M.step", "ISO-10303-21;");
  sb.write_chip_file("M", "M.kicad_sym", bytes(60));
  sb.write_chip_file("M", "M.PcbLib", bytes(60));
  // At 49 bytes the .lbr fails the fusion_lbr extra, yet the Fusion source is still listed, built
  // from the bundle alone.
  sb.write_chip_file("M", "M.lbr", bytes(49));
  sb.write_chip_file("M", "M.cse-bundle.zip", "PK");
  sb.write_chip_file("M", "M-symbol.extracted.json", "{}");
  // The needs_better_pdf status and its summary become the note on the pinmine source.
  sb.write_chip_file("M", "M-extraction.result.json", R"j({"status":"needs_better_pdf","summary":"No pin table."})j");
  // Both the Altium and the Fusion sources come out labelled "from Mouser", the bundle's recorded
  // source, even though the PcbLib's own entry is "unknown"; "snapmagic" is shown as SnapEDA.
  sb.write_chip_file("M", "M-file-provenance.json",
                     R"j({"M.kicad_sym":{"discovery_source":"snapmagic"},"M.PcbLib":{"discovery_source":"unknown"},)j"
                     R"j("M.cse-bundle.zip":{"discovery_source":"mouser"}})j");
  // Of the five axes, only the exact "agree" and "disagree" verdicts are counted, giving 2 and 1;
  // "Agree" and the bare 7 are left out of both counts but still make total_axes 5.
  sb.write_chip_file("M", "M-tally.result.json",
                     R"j({"status":"divergent","sources_compared":["kicad","pinmine"],"axes":[{"verdict":"agree"},)j"
                     R"j({"verdict":"disagree"},{"verdict":"agree"},{"verdict":"Agree"},7]})j");

  OrderedJson row = chip_validation(sb.chip_dir("M"), "M");
  // The extras are dumped in alphabetical key order.
  EXPECT_EQ(row["extra"].dump(), R"j({"description":true,"fusion_lbr":false,"info_json":true})j");
  EXPECT_EQ(row["consensus"].dump(),
            R"j({"status":"divergent","sources_compared":["kicad","pinmine"],"sources_missing":[],"agree":2,"disagree":1,"total_axes":5})j");
  // The expected order is pinmine, then KiCad, Altium and Fusion. The pinmine label takes the
  // manufacturer, plus "st.com" for step_source "mfr-st". The STEP file is credited to both
  // pinmine and KiCad, and only the PDF and the bundle count as originals.
  EXPECT_EQ(row["sources"].dump(),
            R"j([{"label":"pinmine STMicroelectronics (st.com)","sym":true,"fp":false,"three_d":true,)j"
            R"j("files":[{"name":"datasheet (PDF)","file":"M.pdf","original":true},{"name":".step","file":"M.step","original":false}],)j"
            R"j("three_d_from_lib":false,"step_source":"mfr-st","step_url":"https://example.com/m.step",)j"
            R"j("note":"pinmine could not extract (status: needs_better_pdf). No pin table."},)j"
            R"j({"label":"KiCad library, from SnapEDA","sym":true,"fp":false,"three_d":true,)j"
            R"j("files":[{"name":".kicad_sym","file":"M.kicad_sym","original":false},{"name":".step","file":"M.step","original":false},)j"
            R"j({"name":"original bundle (.zip)","file":"M.cse-bundle.zip","original":true}]},)j"
            R"j({"label":"Altium library, from Mouser","sym":false,"fp":true,"three_d":false,)j"
            R"j("files":[{"name":".PcbLib","file":"M.PcbLib","original":false},{"name":"original bundle (.zip)","file":"M.cse-bundle.zip","original":true}]},)j"
            R"j({"label":"Fusion 360 library, from Mouser","sym":true,"fp":true,"three_d":false,)j"
            R"j("files":[{"name":"original bundle (.zip)","file":"M.cse-bundle.zip","original":true}]}])j");
}

TEST(ValidationReport, BareChipHasNoSourcesAndAnUncheckedConsensus) {
  Sandbox sb;
  sb.write_chip_file("M", "info.json", R"j({"description":"short"})j");
  sb.write_chip_file("M", "M-extraction.result.json", R"j({"status":"ok"})j");
  sb.write_chip_file("N", "N.kicad_mod", "x");
  OrderedJson m = chip_validation(sb.chip_dir("M"), "M");
  EXPECT_EQ(m["extra"]["description"], false);
  // With no tally file, the consensus keeps its full shape: status "?", empty lists and zero
  // counts.
  EXPECT_EQ(m["consensus"].dump(),
            R"j({"status":"?","sources_compared":[],"sources_missing":[],"agree":0,"disagree":0,"total_axes":0})j");
  ASSERT_EQ(m["sources"].size(), 1u);  // the extraction ran, and succeeded
  // An "ok" extraction leaves the note null rather than absent.
  EXPECT_EQ(m["sources"][0]["note"], nullptr);
  // With neither a manufacturer nor a step_source recorded, the label falls back to both
  // placeholders.
  EXPECT_EQ(m["sources"][0]["label"], "pinmine manufacturer (site unrecorded)");
  OrderedJson n = chip_validation(sb.chip_dir("N"), "N");
  ASSERT_EQ(n["sources"].size(), 1u);
  EXPECT_EQ(n["sources"][0]["label"], "KiCad library, from Component Search Engine");  // nothing recorded: "cse"
}

TEST(ValidationReport, WholeLibrarySortedAndNarrowedToTheActiveProject) {
  Sandbox sb;
  // The chips are written as B, A, C to test the sort, and only B lacks the 3D thumbnail, so it is
  // the one incomplete chip.
  for (const std::string mpn : {"B", "A", "C"}) {
    sb.write_chip_file(mpn, mpn + ".pdf", "%PDF-1.4");
    sb.write_chip_file(mpn, mpn + ".step", "ISO-10303-21;");
    sb.write_chip_file(mpn, mpn + ".kicad_sym", bytes(50));
    sb.write_chip_file(mpn, mpn + ".kicad_mod", bytes(50));
    sb.write_chip_file(mpn, mpn + "-symbol.svg", bytes(500));
    sb.write_chip_file(mpn, mpn + "-footprint.svg", bytes(500));
    if (mpn != "B") sb.write_chip_file(mpn, mpn + "-3d-iso.png", bytes(2000));
  }
  // A plain file at the library root is not counted as a chip.
  sb.write("library/loose.txt", "not a chip");

  ProjectStore none;
  // With no active project the whole library is reported, and "project" is null.
  auto all = library_validation_report(sb.library(), none);
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)["project"], nullptr);
  EXPECT_EQ((*all)["summary"].dump(), R"j({"total":3,"complete":2,"incomplete":1})j");
  EXPECT_EQ((*all)["required_keys"].dump(),
            R"j(["datasheet_pdf","step_3d","kicad_symbol","kicad_footprint","thumb_symbol","thumb_footprint","thumb_3d"])j");
  EXPECT_EQ((*all)["extra_keys"].dump(), R"j(["description","fusion_lbr","info_json"])j");
  // The words for each required item come with the report, in its order.
  std::vector<std::string> item_keys;
  for (const auto& item : (*all)["required_items"]) item_keys.push_back(item["key"]);
  // The required_items must list the same keys in the same order as required_keys.
  EXPECT_EQ(Json(item_keys).dump(), (*all)["required_keys"].dump());
  EXPECT_EQ((*all)["required_items"][1].dump(), R"j({"key":"step_3d","short":"STEP","label":"3D STEP model"})j");
  std::vector<std::string> order;
  for (const auto& c : (*all)["chips"]) order.push_back(c["mpn"]);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
  std::vector<std::string> keys;
  for (const auto& [k, v] : (*all)["chips"][0].items()) keys.push_back(k);
  // Each chip row keeps this fixed key order.
  EXPECT_EQ(keys, (std::vector<std::string>{"mpn", "complete", "required", "extra", "consensus", "sources"}));

  ProjectStore store;
  store.add("batch", "B", 1);
  // Z has no chip directory, so the narrowed total is 1: project members missing from the library
  // are not counted.
  store.add("batch", "Z", 1);
  store.active = "batch";
  auto narrowed = library_validation_report(sb.library(), store);
  ASSERT_TRUE(narrowed);
  EXPECT_EQ((*narrowed)["project"], "batch");
  EXPECT_EQ((*narrowed)["summary"].dump(), R"j({"total":1,"complete":0,"incomplete":1})j");

  store.active = "gone";  // an active name without its project narrows nothing
  EXPECT_EQ((*library_validation_report(sb.library(), store))["summary"]["total"], 3);

  Sandbox empty;
  // A library directory that was never created still yields a report, with zero counts and no
  // error.
  auto missing_root = library_validation_report(empty.library(), none);
  ASSERT_TRUE(missing_root);
  EXPECT_EQ((*missing_root)["summary"].dump(), R"j({"total":0,"complete":0,"incomplete":0})j");
}

}  // namespace
}  // namespace pw::test
