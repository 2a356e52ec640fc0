// The inventory record of a chip directory and the library summary.
#include <gtest/gtest.h>

#include "core/json_text.h"
#include "inventory/chip_inventory.h"
#include "inventory/completeness.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Builds the record of the chip folder lib/mpn. A failed build is reported through a non-fatal
// expectation with its message, and a default ChipRecord comes back, so the calling test goes on
// and fails on that record's fields rather than dereferencing an error.
ChipRecord record_of(const TempDir& lib, const std::string& mpn) {
  auto r = build_chip_record(lib / mpn, mpn);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? *r : ChipRecord{};
}

TEST(ChipInventory, PresenceFlags) {
  TempDir lib;
  // The info file exists but is not JSON. This still sets has_info, while info stays null and
  // package falls back to "?".
  lib.write("ONLYINFO/info.json", "{not json");
  lib.write("STP1/STP1.stp", "x");
  // The MPN is CASE1 but the file is case1.step, so the name does not match and has_step stays
  // false.
  lib.write("CASE1/case1.step", "x");
  // A SchLib alone sets has_altium_sch but not has_altium; the IntLib of INT1 below is what sets
  // has_altium.
  lib.write("SCH1/SCH1.SchLib", "x");
  lib.write("INT1/INT1.IntLib", "x");
  // Six files, one per format, with no PDF. They are enough for fully_bundled.
  for (const char* f : {"FULL1.step", "FULL1.kicad_sym", "FULL1.kicad_mod", "FULL1.SchLib", "FULL1.PcbLib", "FULL1.lbr"})
    lib.write(std::string("FULL1/") + f, "x");
  // Of the four PDF-like files, only the two lowercase ".pdf" files at the top level are counted.
  // upper.PDF is still listed among the files, and sub/nested.pdf is neither counted nor listed.
  lib.write("PDF1/PDF1-datasheet.pdf", "x");
  lib.write("PDF1/other.pdf", "x");
  lib.write("PDF1/upper.PDF", "x");
  lib.write("PDF1/sub/nested.pdf", "x");

  auto info_only = record_of(lib, "ONLYINFO");
  EXPECT_TRUE(info_only.has_info);
  EXPECT_TRUE(info_only.info.is_null());  // not JSON: absent
  EXPECT_FALSE(info_only.has_step || info_only.has_sym || info_only.has_mod || info_only.has_pdf);
  EXPECT_EQ(info_only.package, "?");
  EXPECT_FALSE(info_only.fully_bundled);

  EXPECT_TRUE(record_of(lib, "STP1").has_step);
  EXPECT_FALSE(record_of(lib, "CASE1").has_step);  // names match case-sensitively
  auto sch = record_of(lib, "SCH1");
  EXPECT_TRUE(sch.has_altium_sch);
  EXPECT_FALSE(sch.has_altium);
  EXPECT_TRUE(record_of(lib, "INT1").has_altium);
  auto full = record_of(lib, "FULL1");
  EXPECT_TRUE(full.fully_bundled);  // no datasheet needed
  auto pdf = record_of(lib, "PDF1");
  EXPECT_TRUE(pdf.has_pdf);
  EXPECT_EQ(pdf.pdf_count, 2u);  // ".PDF" does not count; sub-directories are not looked into
  EXPECT_EQ(pdf.files, (std::vector<std::string>{"PDF1-datasheet.pdf", "other.pdf", "upper.PDF"}));
  // Three one-byte files sit at the top level, so the size is 3; the byte of sub/nested.pdf is not
  // included.
  EXPECT_EQ(pdf.size_bytes, 3u);
}

// The heartbeat's listing-only answer must agree with the full record.
TEST(ChipInventory, CoreFilesFromTheListingMatchTheRecord) {
  // Each folder below misses a different set of core files. The answer built from the listing
  // alone must match the one built from the full record for every one of them.
  TempDir lib;
  lib.write("NONE1/info.json", "{}");
  lib.write("STP1/STP1.stp", "x");
  lib.write("STP1/STP1-datasheet.pdf", "x");
  lib.write("CASE1/case1.step", "x");
  // A directory named like the symbol file must not count as the symbol, and the lowercase step
  // file does not match CASE1 either. CASE1 therefore has no core file at all.
  lib.write("CASE1/CASE1.kicad_sym/x", "a folder of that name is no file");
  for (const char* f : {"ALL1.step", "ALL1.kicad_sym", "ALL1.kicad_mod", "ALL1.pdf"}) lib.write(std::string("ALL1/") + f, "x");
  // Links are followed: one to a file is that file, a dangling one is none.
  lib.write("LNK1/LNK1.kicad_sym", "x");
  // This link resolves to ALL1's step file, so it counts as LNK1's step. The link on the next line
  // points at a file that does not exist, so LNK1 has no datasheet.
  fs::create_symlink(lib / "ALL1" / "ALL1.step", lib / "LNK1" / "LNK1.step");
  fs::create_symlink(lib / "nowhere.pdf", lib / "LNK1" / "LNK1.pdf");
  for (const char* mpn : {"NONE1", "STP1", "CASE1", "ALL1", "LNK1"}) {
    auto listed = list_core_files(lib / mpn, mpn);
    ASSERT_TRUE(listed.ok()) << mpn;
    // Both sides go through missing_core_files, so the labels and their order must come out equal,
    // not just the counts.
    EXPECT_EQ(missing_core_files(*listed), missing_core_files(record_of(lib, mpn))) << mpn;
  }
  EXPECT_TRUE(missing_core_files(*list_core_files(lib / "ALL1", "ALL1")).empty());
  // LNK1 has its symbol and its linked step. Only the datasheet and the footprint are missing,
  // named by these labels in this order.
  EXPECT_EQ(missing_core_files(*list_core_files(lib / "LNK1", "LNK1")),
            (std::vector<std::string>{"datasheet.pdf", "KiCad .kicad_mod"}));
  // A chip folder that does not exist is an error here. A missing library in
  // scan_library_completeness, by contrast, yields zero cards.
  EXPECT_FALSE(list_core_files(lib / "GONE", "GONE").ok());

  // The whole library counted the same way: a hidden folder and a link to
  // a chip folder are no cards.
  lib.write(".cache/x", "x");
  fs::create_directory_symlink(lib / "ALL1", lib / "ALIAS1");
  // The second argument names the chip whose missing list the scan also returns.
  auto counted = scan_library_completeness(lib.path(), "STP1");
  ASSERT_TRUE(counted.ok());
  // Five cards: NONE1, STP1, CASE1, ALL1 and LNK1. The .cache folder and the ALIAS1 link are left
  // out. Four of them are incomplete: every card except ALL1.
  EXPECT_EQ(counted->cards, 5u);
  EXPECT_EQ(counted->incomplete, 4u);
  EXPECT_EQ(counted->missing, missing_core_files(record_of(lib, "STP1")));
  // ALIAS1 is no card, so the scan gives no missing list for it, even though it resolves to the
  // complete ALL1.
  EXPECT_FALSE(scan_library_completeness(lib.path(), "ALIAS1")->missing);
  EXPECT_EQ(scan_library_completeness(lib / "GONE", "X")->cards, 0u);  // no library yet: no cards
}

// Lock files and temporary files of writers are not the chip's files.
TEST(ChipInventory, WritersScratchFilesAreNotChipFiles) {
  TempDir lib;
  lib.write("S1/S1.pdf", "x");
  // The lock file and the ".tmp-" file are dropped from the listing. The user's own hidden file
  // stays, and the expected list puts it before S1.pdf.
  lib.write("S1/.info.json.lock", "");
  lib.write("S1/.info.json.tmp-123-0", "{\"half");
  lib.write("S1/.hidden-by-user", "y");
  EXPECT_EQ(record_of(lib, "S1").files, (std::vector<std::string>{".hidden-by-user", "S1.pdf"}));
}

TEST(ChipInventory, FieldsFromTheRecordAndSideFiles) {
  TempDir lib;
  // Fields come from info.json and from side files named after the MPN, such as <mpn>-thumbs.json
  // and <mpn>.partloom.json. The unparsable stock.json and the .thumb-errors.json file check how
  // broken and hidden side files are read.
  lib.write("tps62840/info.json",
            R"({"package":"DSBGA","family":"Buck","altium_source":"not_available","chosen_up_axis":"xdown","step_source":"mfr-ti"})");
  lib.write("tps62840/tps62840-thumbs.json", R"({"thumbnails":{"threeD":{"inferredSourceUpAxis":"y"}}})");
  lib.write("tps62840/tps62840-validation-status.json",
            R"({"tally_status":"golden_with_variants","variants":[{"kind":"alt_pinout"},{"kind":3},"x",{"kind":"b"}]})");
  lib.write("tps62840/tps62840-extraction.result.json",
            R"({"outputs":{"footprint_svg":"/tmp/run/tps62840-footprint.authoritative.svg","footprint_svg_source":"pinmine"}})");
  lib.write("tps62840/tps62840.partloom.json",
            R"({"signed_at":"2026-12-01","user_placed_pin1":{"corner":"NW"},"measurements":{"passes":false}})");
  lib.write("tps62840/stock.json", "[broken");
  lib.write("tps62840/.thumb-errors.json", R"({"sym":"render failed"})");
  auto r = record_of(lib, "tps62840");
  EXPECT_EQ(r.vendor, "TI");  // from the prefix table, the MPN upper-cased
  EXPECT_EQ(r.package, "DSBGA");
  EXPECT_EQ(r.family, "Buck");
  EXPECT_TRUE(r.altium_not_available);
  EXPECT_FALSE(r.fusion_not_available);
  EXPECT_EQ(r.inferred_up_axis, "y");
  EXPECT_EQ(r.chosen_up_axis, "xdown");
  EXPECT_EQ(r.step_source, "mfr-ti");
  EXPECT_EQ(r.validation_status, "golden_with_variants");
  // Only variant entries that are objects with a string kind are kept, so {"kind":3} and "x" are
  // skipped.
  EXPECT_EQ(r.validation_variants, (std::vector<std::string>{"alt_pinout", "b"}));
  // Only the file name of the recorded path is kept; the directory part is dropped.
  EXPECT_EQ(r.authoritative_footprint_svg, "tps62840-footprint.authoritative.svg");
  EXPECT_EQ(r.authoritative_footprint_svg_source, "pinmine");
  EXPECT_TRUE(r.pin1_signed);
  EXPECT_EQ(r.pin1_corner, "NW");
  // A recorded "passes":false gives a present false. With no measurement the field is null
  // instead, as the key-order test checks.
  EXPECT_EQ(r.pin1_measure_ok, false);
  EXPECT_TRUE(r.stock.is_null());  // malformed: absent
  EXPECT_EQ(r.thumb_errors.value()["sym"], "render failed");

  // With no prefix-table match for XYZ123, the manufacturer from info.json becomes the vendor.
  // With no thumbs file, the inferred up axis defaults to "z", and the step source falls back to
  // "—".
  lib.write("XYZ123/info.json", R"({"chosen_up_axis":7,"manufacturer":"Acme"})");
  auto other = record_of(lib, "XYZ123");
  EXPECT_EQ(other.vendor, "Acme");
  EXPECT_EQ(other.inferred_up_axis, "z");
  EXPECT_EQ(other.chosen_up_axis, "z");  // a number is no axis
  EXPECT_EQ(other.step_source, "—");
  EXPECT_FALSE(other.pin1_signed);
  // An info.json that is an array rather than an object yields no vendor, so the record shows "?".
  lib.write("ABC1/info.json", "[]");
  EXPECT_EQ(record_of(lib, "ABC1").vendor, "?");
}

TEST(ChipInventory, SourceEntries) {
  TempDir lib;
  for (const char* f : {"M1.kicad_sym", "M1.kicad_mod", "M1.SchLib", "M1.lbr", "M1-symbol.svg", "M1-symbol.altium.svg",
                        "M1-symbol.extracted.json", "M1-symbol.pinmine.svg", "M1-footprint.fusion.svg"})
    lib.write(std::string("M1/") + f, "x");
  lib.write("M1/info.json", R"({"manufacturer":"Texas Instruments"})");
  lib.write("M1/M1-file-provenance.json", R"({"M1.kicad_sym":{"discovery_source":"snapeda"},
      "M1.kicad_mod":{"content_origin":"kicad"}})");
  auto r = record_of(lib, "M1");
  // Four symbol entries, in the order KiCad, Altium, Fusion, pinmine. The provenance entry for
  // M1.kicad_sym (discovery_source "snapeda") shows up in the labels here as "from SnapEDA".
  ASSERT_EQ(r.symbol_sources.size(), 4u);
  EXPECT_EQ(r.symbol_sources[0].method, "kicad");
  EXPECT_EQ(r.symbol_sources[0].label, "KiCad library, from SnapEDA");
  EXPECT_TRUE(r.symbol_sources[0].current);
  EXPECT_TRUE(r.symbol_sources[0].thumb);
  EXPECT_EQ(r.symbol_sources[1].label, "Altium library, from SnapEDA");
  EXPECT_TRUE(r.symbol_sources[1].thumb);
  EXPECT_EQ(r.symbol_sources[2].method, "fusion");
  // Only a Fusion footprint picture exists, no Fusion symbol one, so this entry has no thumbnail.
  EXPECT_FALSE(r.symbol_sources[2].thumb);
  EXPECT_EQ(r.symbol_sources[3].method, "pinmine");
  // The pinmine label combines info.json's manufacturer with the site shown in parentheses.
  EXPECT_EQ(r.symbol_sources[3].label, "pinmine Texas Instruments (ti.com)");
  EXPECT_FALSE(r.symbol_sources[3].current);  // the KiCad symbol is in use

  ASSERT_EQ(r.footprint_sources.size(), 2u);  // no PcbLib, no footprint extraction
  // content_origin "kicad" in the provenance is what turns this label into "KiCad standard
  // library".
  EXPECT_EQ(r.footprint_sources[0].label, "KiCad standard library");  // the label itself starts with "KiCad"
  EXPECT_EQ(r.footprint_sources[1].method, "fusion");
  EXPECT_TRUE(r.footprint_sources[1].thumb);

  lib.write("N1/N1-footprint.extracted.json", "{}");
  lib.write("N1/N1-footprint.pinmine.svg", "x");
  // N1 has no manufacturer in info.json, so the pinmine label says the site is unrecorded.
  lib.write("N1/info.json", R"({"source_of_record":{"kicad_mod":"mouser"}})");
  auto n = record_of(lib, "N1");
  ASSERT_EQ(n.footprint_sources.size(), 1u);
  EXPECT_EQ(n.footprint_sources[0].label, "pinmine manufacturer (site unrecorded)");
  EXPECT_TRUE(n.footprint_sources[0].current);  // no KiCad footprint: the extraction is in use
}

TEST(ChipInventory, SerialisedKeyOrder) {
  TempDir lib;
  lib.write("B2/info.json", R"({"zeta":1,"alpha":{"y":1,"x":2}})");
  lib.write("A1/A1.kicad_sym", "x");
  // B2 is written before A1, yet A1 comes first in the chips list.
  auto summary = compute_inventory(lib.path(), 1000);
  ASSERT_TRUE(summary.ok());
  auto json = to_ordered_json(*summary);
  std::vector<std::string> top;
  for (auto it = json.begin(); it != json.end(); ++it) top.push_back(it.key());
  EXPECT_EQ(top, (std::vector<std::string>{"chips", "total_size", "fully_count", "stub_count"}));
  ASSERT_EQ(json["chips"].size(), 2u);
  EXPECT_EQ(json["chips"][0]["mpn"], "A1");
  std::vector<std::string> keys;
  for (auto it = json["chips"][1].begin(); it != json["chips"][1].end(); ++it) keys.push_back(it.key());
  // This exact list and order are also pinned by the golden record file, so a field change must
  // update both tests.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "mpn", "vendor", "package", "family", "fully_bundled", "has_step", "has_sym", "has_mod",
                      "has_altium_sch", "has_altium_pcb", "has_altium_intlib", "has_altium", "altium_not_available",
                      "has_fusion_lbr", "fusion_not_available", "has_pdf", "pdf_count", "has_info", "has_thumb_symbol",
                      "sym_rev", "has_thumb_footprint", "has_thumb_chip3d", "has_thumb_chip3d_yup", "inferred_up_axis",
                      "chosen_up_axis", "step_source", "size_bytes", "files", "info", "stock",
                      "authoritative_footprint_svg", "authoritative_footprint_svg_source", "validation_status",
                      "validation_variants", "pin1_signed", "pin1_corner", "pin1_signed_at", "pin1_measure_ok",
                      "fp_pin1_corner", "file_provenance", "symbol_sources", "footprint_sources", "thumb_errors",
                      "source_labels"}));
  // The record's own generic parts keep their sorted order; absent values are null.
  EXPECT_EQ(to_compact_json(json["chips"][1]["info"]), R"({"alpha":{"x":2,"y":1},"zeta":1})");
  EXPECT_TRUE(json["chips"][1]["stock"].is_null());
  EXPECT_TRUE(json["chips"][1]["pin1_measure_ok"].is_null());
  // Both chips are counted in stub_count.
  EXPECT_EQ(json["stub_count"], 2);
}

TEST(ChipInventory, BackfillRunsOnEveryChipAndCountsItsFile) {
  TempDir lib;
  // Only info.json's step_source records where S1.step came from. Computing the inventory writes
  // S1-file-provenance.json from it, puts that file into the chip's own listing, and the record
  // carries the entry.
  lib.write("S1/S1.step", "ISO");
  lib.write("S1/info.json", R"({"step_source":"mfr-acme"})");
  auto summary = compute_inventory(lib.path(), 1000);
  ASSERT_TRUE(summary.ok());
  const auto& chip = summary->chips.at(0);
  EXPECT_EQ(chip.file_provenance.value()["S1.step"]["discovery_source"], "mfr-acme");
  EXPECT_NE(std::find(chip.files.begin(), chip.files.end(), "S1-file-provenance.json"), chip.files.end());
  EXPECT_TRUE(std::filesystem::exists(lib / "S1/S1-file-provenance.json"));
  // A library folder that does not exist yields an empty inventory, not an error.
  auto missing = compute_inventory(lib / "nope", 1000);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->chips.empty());
}

}  // namespace
}  // namespace pw
