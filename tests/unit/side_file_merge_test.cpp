// The merge rules of the library's files, one table per file kind: what two
// engineers' versions of a chip's record, provenance, fetch log and stock
// snapshot become, and what counts as a conflict.
#include <gtest/gtest.h>

#include "core/json_text.h"
#include "library/chip_layout.h"
#include "library_sync/side_file_merge.h"

namespace pw::library_sync {
namespace {

// Helper for merges expected to succeed: it checks that there is no conflict and that the text
// parses. On failure it returns a default Json, so the caller's later expectations fail instead of
// the test stopping.
Json merged_json(FileKind kind, const std::optional<std::string>& base, const std::string& ours,
                 const std::string& theirs) {
  MergedText m = merge_side_file(kind, base, ours, theirs);
  EXPECT_FALSE(m.conflict);
  auto value = parse_json(m.text);
  EXPECT_TRUE(value.has_value()) << m.text;
  return value.value_or(Json());
}

// The special names count only directly inside a chip directory, one level deep. The chip-prefixed
// names count only when the prefix equals that directory's name. So "X1/X2-fetch-log.json", a
// top-level info.json and a nested info.json are all Other, while rendered images, SVGs and the
// validation status are Derived.
TEST(SideFileMerge, KindsComeFromTheChipFileNames) {
  struct Case {
    const char* path;
    FileKind kind;
  } cases[] = {
      {"X1/info.json", FileKind::ChipRecord},
      {"X1/stock.json", FileKind::Stock},
      {"X1/X1-file-provenance.json", FileKind::Provenance},
      {"X1/X1-fetch-log.json", FileKind::FetchLog},
      {"X1/X2-fetch-log.json", FileKind::Other},  // another chip's name is an ordinary file
      {"X1/X1-3d-iso-yup-lg.png", FileKind::Derived},
      {"X1/X1-symbol.svg", FileKind::Derived},
      {"X1/X1-footprint.altium.svg", FileKind::Derived},
      {"X1/X1-validation-status.json", FileKind::Derived},
      {"X1/X1.step", FileKind::Other},
      {"X1/X1.snapmagic.kicad_sym", FileKind::Other},
      {"info.json", FileKind::Other},
      {"X1/sub/info.json", FileKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(file_kind(c.path), c.kind) << c.path;
}

// Both sides' fetched_via_chain arrays are unioned in "at" order. Entries equal in at, source,
// outcome and note collapse into one, while differing notes keep two. A non-object item is kept
// too, and in the expected result it sits between the two time-30 entries.
TEST(SideFileMerge, LedgerIsTheUnionOfBothSidesInTimeOrder) {
  std::string base = R"({"mpn":"X1","fetched_via_chain":[{"at":10,"source":"manufacturer","outcome":"attempted","note":null}]})";
  std::string ours = R"({"mpn":"X1","fetched_via_chain":[
      {"at":10,"source":"manufacturer","outcome":"attempted","note":null},
      {"at":30,"source":"mouser","outcome":"empty","note":"no CAD"},
      "not an entry",
      {"at":50,"source":"digikey","outcome":"OK","note":null}]})";
  std::string theirs = R"({"mpn":"X1","fetched_via_chain":[
      {"at":10,"source":"manufacturer","outcome":"attempted","note":null},
      {"at":20,"source":"snapmagic","outcome":"OK","note":"step"},
      {"at":30,"source":"mouser","outcome":"empty","note":"no CAD"},
      {"at":30,"source":"mouser","outcome":"empty","note":"other note"}]})";
  Json merged = merged_json(FileKind::ChipRecord, base, ours, theirs);
  std::vector<std::string> got;
  for (const auto& e : merged["fetched_via_chain"])
    got.push_back(e.is_object() ? e["source"].get<std::string>() + "@" + std::to_string(e["at"].get<int>()) : e.dump());
  // Same time, source, outcome and note: one entry; a different note: two.
  EXPECT_EQ(got, (std::vector<std::string>{"manufacturer@10", "snapmagic@20", "mouser@30", "\"not an entry\"",
                                           "mouser@30", "digikey@50"}));
  // Both orders keep every entry.
  Json reverse = merged_json(FileKind::ChipRecord, base, theirs, ours);
  // Only the count is compared here, not the order of the swapped merge.
  EXPECT_EQ(reverse["fetched_via_chain"].size(), merged["fetched_via_chain"].size());
}

// Members merge three-way against base. A member changed on one side takes that change. A member
// removed on one side and untouched on the other is removed. A member changed on both sides keeps
// this side's value, is listed in kept_this_side, and gains a sync_conflicts entry holding the
// other value, all without setting the conflict flag.
TEST(SideFileMerge, RecordMembersMergeThreeWayAndConflictsKeepThisSide) {
  std::string base = R"({"description":"old","manufacturer":"TI","package":"QFN","extra":{"a":1,"b":1}})";
  std::string ours = R"({"description":"ours","manufacturer":"TI","package":"QFN","extra":{"a":2,"b":1}})";
  std::string theirs =
      R"({"description":"theirs","manufacturer":"Texas Instruments","extra":{"a":1,"b":3},"datasheet_url":"u"})";
  MergedText m = merge_side_file(FileKind::ChipRecord, base, ours, theirs);
  ASSERT_FALSE(m.conflict);
  Json merged = *parse_json(m.text);
  EXPECT_EQ(merged["description"], "ours");                 // both changed: this side
  EXPECT_EQ(merged["manufacturer"], "Texas Instruments");   // only there
  EXPECT_FALSE(merged.contains("package"));                 // removed there, untouched here
  // "a" changed only here (1 to 2) and "b" only there (1 to 3), so both changes survive.
  EXPECT_EQ(merged["extra"], (Json{{"a", 2}, {"b", 3}}));   // nested members each their own
  EXPECT_EQ(merged["datasheet_url"], "u");                  // added there
  EXPECT_EQ(m.kept_this_side, std::vector<std::string>{"description"});
  EXPECT_EQ(merged["sync_conflicts"], (Json::array({Json{{"key", "description"}, {"other_value", "theirs"}}})));
  // Merging the result with the other side again records the conflict once.
  Json again = merged_json(FileKind::ChipRecord, base, m.text, theirs);
  EXPECT_EQ(again["sync_conflicts"].size(), 1u);
}

// There is no base here: keys from both sides are kept. For a key present on both, the whole
// record with the larger fetched_at wins, so 200 beats 100 for the step file and 500 beats 400 for
// the pdf.
TEST(SideFileMerge, ProvenanceIsTheUnionWithTheNewerRecordWinning) {
  std::string ours = R"({"X1.step":{"content_origin":"manufacturer","fetched_at":100},
                         "X1.pdf":{"content_origin":"manufacturer","fetched_at":500}})";
  std::string theirs = R"({"X1.step":{"content_origin":"snapmagic","fetched_at":200},
                           "X1.pdf":{"content_origin":"mouser","fetched_at":400},
                           "X1.kicad_sym":{"content_origin":"ultralibrarian","fetched_at":1}})";
  Json merged = merged_json(FileKind::Provenance, std::nullopt, ours, theirs);
  EXPECT_EQ(merged["X1.step"]["content_origin"], "snapmagic");
  EXPECT_EQ(merged["X1.pdf"]["content_origin"], "manufacturer");
  EXPECT_EQ(merged["X1.kicad_sym"]["content_origin"], "ultralibrarian");
}

// The identical entry at time 1 appears once, and the rest sort by "at", so the other side's
// time-3 entry lands in the middle.
TEST(SideFileMerge, FetchLogIsTheUnionInTimeOrder) {
  std::string ours = R"([{"at":1,"target":"X1.step"},{"at":5,"target":"X1.pdf"}])";
  std::string theirs = R"([{"at":1,"target":"X1.step"},{"at":3,"target":"X1.kicad_sym"}])";
  Json merged = merged_json(FileKind::FetchLog, std::nullopt, ours, theirs);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[1]["target"], "X1.kicad_sym");
}

// Stock is never merged member by member: one side's text is kept verbatim. Dated snapshots
// compare checked_at as instants, so offsets count: 12:00+01:00 is 11:00Z, which is later than
// 10:30Z, so ours is kept. With an undated checked_at, the three-way rule decides instead: when
// only theirs changed, theirs is kept, and when both changed, ours is kept.
TEST(SideFileMerge, StockKeepsTheNewerSnapshot) {
  struct Case {
    const char* name;
    std::optional<std::string> base;
    std::string ours, theirs;
    std::string kept;
  } cases[] = {
      {"theirs newer (ISO)", std::nullopt, R"({"checked_at":"2026-01-01T10:00:00Z","v":1})",
       R"({"checked_at":"2026-01-02T09:00:00Z","v":2})", "theirs"},
      {"ours newer (zone offset)", std::nullopt, R"({"checked_at":"2026-01-02T12:00:00+01:00","v":1})",
       R"({"checked_at":"2026-01-02T10:30:00Z","v":2})", "ours"},
      {"undated, only theirs changed", R"({"checked_at":"via ruvo-parts-search","v":0})",
       R"({"checked_at":"via ruvo-parts-search","v":0})", R"({"checked_at":"via ruvo-parts-search","v":2})", "theirs"},
      {"undated, both changed", R"({"checked_at":"via ruvo-parts-search","v":0})",
       R"({"checked_at":"via ruvo-parts-search","v":1})", R"({"checked_at":"via ruvo-parts-search","v":2})", "ours"},
  };
  for (const auto& c : cases) {
    MergedText m = merge_side_file(FileKind::Stock, c.base, c.ours, c.theirs);
    EXPECT_FALSE(m.conflict) << c.name;
    EXPECT_EQ(m.text, c.kept == "ours" ? c.ours : c.theirs) << c.name;
  }
  // A bare date reads as midnight UTC, and a bare integer string reads as that number. Free text
  // and an impossible month (13) give nullopt.
  EXPECT_EQ(stock_checked_at("2026-01-02"), stock_checked_at("2026-01-02T00:00:00Z"));
  EXPECT_EQ(stock_checked_at("1700000000"), 1700000000);
  EXPECT_EQ(stock_checked_at("via ruvo-parts-search"), std::nullopt);
  EXPECT_EQ(stock_checked_at("2026-13-01"), std::nullopt);
}

// When a side's text breaks or has the wrong top-level shape for its kind (an array for a record,
// an object for a fetch log), the result is a conflict. The returned text is then this side's
// bytes, unchanged.
TEST(SideFileMerge, WhatDoesNotParseIsAConflictThatKeepsThisSide) {
  struct Case {
    FileKind kind;
    std::string ours, theirs;
  } cases[] = {
      {FileKind::ChipRecord, R"({"a":1})", "{not json"},
      {FileKind::ChipRecord, "[1]", R"({"a":1})"},
      {FileKind::Provenance, "{", "{}"},
      {FileKind::FetchLog, R"({"a":1})", "[]"},
      {FileKind::Stock, R"({"checked_at":"2026-01-01"})", "<html>"},
  };
  for (const auto& c : cases) {
    MergedText m = merge_side_file(c.kind, std::nullopt, c.ours, c.theirs);
    EXPECT_TRUE(m.conflict) << c.ours << " / " << c.theirs;
    EXPECT_EQ(m.text, c.ours);
  }
  // Copy names differ by the second argument, and every one starts with the file name plus
  // ".sync-conflict-".
  EXPECT_NE(conflict_copy_name("info.json", "a"), conflict_copy_name("info.json", "b"));
  EXPECT_EQ(conflict_copy_name("info.json", "a").rfind("info.json.sync-conflict-", 0), 0u);
}

// When one side equals base byte for byte, the other side's text is returned untouched, whichever
// side that is.
TEST(SideFileMerge, AnUnchangedSideKeepsItsBytes) {
  // No reformatting: the other side's bytes come back as they were.
  std::string base = "{\"a\": 1}";
  std::string theirs = "{ \"a\" : 2 }";
  EXPECT_EQ(merge_side_file(FileKind::ChipRecord, base, base, theirs).text, theirs);
  EXPECT_EQ(merge_side_file(FileKind::ChipRecord, base, theirs, base).text, theirs);
}

// As the four cases show, the origin goes in at the file name's first dot, or is appended after a
// dot when the name has none.
TEST(SideFileMerge, VariantNamesFollowTheLibrarysPerOriginNaming) {
  EXPECT_EQ(chip_file::origin_variant("X1", "X1.step", "snapmagic"), "X1.snapmagic.step");
  EXPECT_EQ(chip_file::origin_variant("X1", "X1.ultralibrarian.kicad_sym", "other"),
            "X1.other.ultralibrarian.kicad_sym");
  EXPECT_EQ(chip_file::origin_variant("X1", "X1-datasheet.pdf", "mouser"), "X1-datasheet.mouser.pdf");
  EXPECT_EQ(chip_file::origin_variant("X1", "notes", "b"), "notes.b");
}

// The count is of ledger entries in after that are missing from before. An absent before counts
// every entry, and an unparsable after gives 0.
TEST(SideFileMerge, NewLedgerEntriesAreCounted) {
  std::string before = R"({"fetched_via_chain":[{"at":1,"source":"mouser","outcome":"empty","note":null}]})";
  std::string after = R"({"fetched_via_chain":[{"at":1,"source":"mouser","outcome":"empty","note":null},
                         {"at":2,"source":"digikey","outcome":"OK","note":null}]})";
  EXPECT_EQ(new_ledger_entries(before, after), 1u);
  EXPECT_EQ(new_ledger_entries(std::nullopt, after), 2u);
  EXPECT_EQ(new_ledger_entries(after, "garbage"), 0u);
}

}  // namespace
}  // namespace pw::library_sync
