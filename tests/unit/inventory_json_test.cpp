// The inventory as /api/library serves it must not change by a byte when its
// computation is made faster. A small library holding the awkward cases
// (records that do not parse, unsorted and duplicate keys, escapes, numbers at
// the edges of their types, bytes that are not UTF-8, deep nesting, files the
// backfill has to credit) is scanned, and its serialised summary is compared
// with the text recorded before the fast paths existed.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/json_text.h"
#include "core/json_text_scan.h"
#include "core/side_file_json.h"
#include "inventory/chip_inventory.h"
#include "inventory/inventory_json.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::uint64_t kNow = 1765000000;

void set_mtime(const fs::path& p, std::int64_t seconds, long nanos) {
  timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Every file gets a fixed time so that sym_rev is the same on every run.
void make_fixture(const TempDir& lib) {
  // A complete chip whose records carry every kind of JSON value.
  const std::string m = "TPS62840YBGR";
  lib.write(m + "/info.json", R"({
  "description": "1.8‑V to 6.5‑V input, 60‑nA I\u0071 — “quoted” µA",
  "fetched_via_chain": [
    {"at": 1765000000, "note": "auto-probe", "outcome": "attempted", "source": "manufacturer"},
    {"at": 1765000300, "note": "snapmagic ok — got STEP", "outcome": "OK", "source": "snapmagic"}
  ],
  "manufacturer": "Texas Instruments",
  "package": "DSBGA-6", "family": "Buck",
  "step_source": "mfr-ti",
  "chosen_up_axis": "y",
  "altium_source": "not_available",
  "source_of_record": {"kicad_sym": "mouser"},
  "zeta": null, "alpha": [true, false, null, [], {}]
})");
  lib.write(m + "/stock.json", R"({"zz": 1, "aa": {"b": 2, "a": 1}, "dup": 1, "dup": {"again": true},
    "floats": [0.1, 1.0, -0.0, 2.5e-7, 1E5, 1.5e300, 123456789012345678901234, 3.14159265358979323846],
    "ints": [0, -0, 7, -7, 9007199254740993, 18446744073709551615, 18446744073709551616, -9223372036854775808,
             -9223372036854775809, 12345678901234567890],
    "text": "quote \" backslash \\ slash \/ tab \t nl \n cr \r bs \b ff \f nul \u0000 ctl \u001f del \u007f é \u00e9 \ud83d\ude00 €",
    "raw": "é😀\u2028"
  })");
  lib.write(m + "/" + m + "-file-provenance.json", R"({
  "TPS62840YBGR.pdf": {"content_origin": "KiCad", "discovery_source": "kicad", "fetched_at": 1, "url": ""},
  "TPS62840YBGR.step": {"content_origin": "manufacturer", "discovery_source": "manufacturer", "fetched_at": 2,
                        "url": "https://www.ti.com/x"}
})");
  lib.write(m + "/" + m + ".pdf", test::make_pdf(2));
  lib.write(m + "/" + m + ".step", test::step_text());
  lib.write(m + "/" + m + ".kicad_sym", test::kicad_sym_text(m));
  lib.write(m + "/" + m + ".kicad_mod",
            "(footprint \"X\"\n  (pad \"1\" smd rect (at -1 -1) (size 1 1))\r\n  (pad \"2\" smd rect (at 1 -1 90))\n"
            "  (pad \"3\" smd (at 1 1))\n  (pad \"4\" smd (at -1 1))\n)\n");
  lib.write(m + "/" + m + ".ultralibrarian.kicad_mod", "(footprint)");
  lib.write(m + "/" + m + ".SchLib", "bin");
  lib.write(m + "/" + m + ".PcbLib", "bin");
  lib.write(m + "/" + m + ".lbr", "<eagle/>");
  lib.write(m + "/" + m + "-symbol.svg", "<svg/>");
  lib.write(m + "/" + m + "-footprint.svg", "<svg/>");
  lib.write(m + "/" + m + "-3d-iso.png", "png");
  lib.write(m + "/" + m + "-symbol.altium.svg", "<svg/>");
  lib.write(m + "/" + m + "-footprint.fusion.svg", "<svg/>");
  lib.write(m + "/" + m + "-footprint.extracted.json", "{}");
  lib.write(m + "/" + m + "-footprint.pinmine.svg", "<svg/>");
  lib.write(m + "/" + m + "-thumbs.json",
            R"({"thumbnails": {"threeD": {"inferredSourceUpAxis": "x", "bbox": [1.25, -2, 3e-3]}}})");
  lib.write(m + "/" + m + "-extraction.result.json",
            R"({"status": "ok", "outputs": {"footprint_svg": "/abs/dir/TPS62840YBGR-footprint.pinmine.svg",
                "footprint_svg_source": "pinmine", "footprint_svg": "/later/wins.svg"}})");
  lib.write(m + "/" + m + "-validation-status.json",
            R"({"tally_status": "golden_with_variants", "variants": [{"kind": "footprint"}, "loose", {"kind": 3},
                {"kind": "symbol", "kind": "symbol-again"}, {}]})");
  lib.write(m + "/" + m + ".partloom.json",
            R"({"signed_at": "2025-01-02T03:04:05Z", "user_placed_pin1": {"corner": "NW"},
                "measurements": {"passes": false}})");
  lib.write(m + "/.thumb-errors.json", R"({"fp": "no pads", "3d": ""})");
  lib.write(m + "/sub/ignored.json", "{}");

  // Records that do not parse or have the wrong shape; backfill from the ledger.
  const std::string l = "LM358DR";
  lib.write(l + "/info.json", R"({"mpn": "LM358DR", "package": )");
  lib.write(l + "/stock.json", "\xEF\xBB\xBF{\"bom\": \"starts with a byte order mark\"}");
  lib.write(l + "/" + l + ".kicad_sym", test::kicad_sym_text(l));
  lib.write(l + "/" + l + ".kicad_mod", "(pad \"1\" smd (at 0 -1))\n(pad \"2\" smd (at -1 1))\n(pad \"3\" (at 1 1))\n");
  lib.write(l + "/" + l + "-thumbs.json", R"({"thumbnails": {"threeD": {"inferredSourceUpAxis": 5}}})");
  lib.write(l + "/" + l + "-validation-status.json", R"(["tally_status", "golden"])");
  lib.write(l + "/" + l + ".partloom.json", R"({"signed_at": 17, "measurements": {"passes": "yes"}})");
  lib.write(l + "/" + l + "-extraction.result.json", R"({"outputs": {"footprint_svg": "plain.svg"}} trailing)");

  // A stub, a record that is an array, values of the wrong type.
  lib.write("tps_stub/info.json",
            R"({"mpn": "tps_stub", "stage": "planned", "started_at": 1765000000, "status": "in_progress"})");
  const std::string x = "XYZ123";
  lib.write(x + "/info.json", R"([{"manufacturer": "Nope"}])");
  lib.write(x + "/stock.json", "42");
  lib.write(x + "/" + x + "-file-provenance.json", R"({"XYZ123.IntLib": "not an object"})");
  lib.write(x + "/" + x + ".IntLib", "bin");
  lib.write(x + "/" + x + ".stp", "ISO-10303-21;");
  lib.write(x + "/" + x + "-thumbs.json", "{not json}");
  lib.write(x + "/.thumb-errors.json", R"("just a string")");
  lib.write(x + "/bad\xFFname.txt", "not UTF-8 in the name");
  lib.write(x + "/bad\"quote\\name\t.pdf", "escapes in a name");

  // Names and values outside ASCII; text that is not UTF-8 inside a record.
  const std::string u = "Ünïcode-µ";
  lib.write(u + "/info.json", R"({"manufacturer": 5, "package": "SOT-23 ✓", "step_source": "—"})");
  lib.write(u + "/stock.json", "{\"bad\": \"\xC3\x28\"}");
  lib.write(u + "/" + u + ".pdf", "%PDF-1.4");
  lib.write(u + "/" + u + "-datasheet.pdf", "%PDF-1.4");
  lib.write(u + "/" + u + ".step", "ISO-10303-21;");

  // Deep nesting and long numbers, and a directory name that is not UTF-8.
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "[";
  deep += "1";
  for (int i = 0; i < 600; ++i) deep += "]";
  lib.write("DEEP1/stock.json", "{\"deep\": " + deep + "}");
  lib.write("DEEP1/info.json", R"({"esc": "\u00e9\u0000\ud800", "n": 1})");  // lone surrogate: not JSON
  lib.write("DEEP1/DEEP1-thumbs.json", R"({"thumbnails": {"threeD": {"inferredSourceUpAxis": "\u0079"}}})");
  // A number too large for a double: the parser refuses it like any bad record.
  lib.write("OVF1/stock.json", R"({"big": 1e400})");
  lib.write("OVF1/info.json", R"({"small": -1e400, "package": "QFN"})");
  // A folder no MPN could name (not UTF-8) is no chip.
  lib.write("BAD\xFE/info.json", R"({"manufacturer": "Odd"})");
  lib.write("notes.txt", "a file in the root is not a chip");

  for (const auto& e : fs::recursive_directory_iterator(lib.path())) set_mtime(e.path(), 1765000123, 456789000);
}

std::string golden() {
  auto text = read_file(fs::path(PARTWELL_SOURCE_DIR) / "tests/unit/data/inventory_summary.json");
  return text ? *text : std::string("(golden file missing)");
}

TEST(InventoryJson, SummaryTextUnchanged) {
  TempDir lib;
  make_fixture(lib);
  auto first = compute_inventory(lib.path(), kNow);
  ASSERT_TRUE(first.ok()) << first.error().message();
  std::string text = to_compact_json(to_ordered_json(*first)) + "\n";
  if (text != golden()) {
    fs::path actual = fs::temp_directory_path() / "inventory_summary.actual.json";
    (void)write_file_atomic(actual, text);
    ADD_FAILURE() << "the serialised summary changed; it is in " << actual;
  }

  // Written directly, the text is the same.
  EXPECT_TRUE(to_compact_json(*first) + "\n" == text);

  // The backfill wrote on the first call; the second reads what it wrote.
  auto second = compute_inventory(lib.path(), kNow + 60);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(to_compact_json(to_ordered_json(*second)) + "\n" == text);
  EXPECT_TRUE(to_compact_json(*second) + "\n" == text);
}

// Same value and same kind of number all the way down.
bool same_value(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !same_value(*ia, *ib)) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  if (a.is_number_float()) return to_compact_json(a) == to_compact_json(b);
  return a == b;
}

TEST(SideFileJson, ReadsWhatTheGeneralParserReads) {
  const char* documents[] = {
      "{}", "[]", " \t\r\n{ \"a\" : [ 1 , -2 , 3.5 , true , false , null ] }\n", "42", "-0", "\"text\"",
      R"({"b": 1, "a": 2, "b": {"c": 3}})", R"({"k": "v", "k": "w"})", R"([0.1, 1.0, -0.0, 1e5, 1E-5, 2.5e+3])",
      R"([999999999999999999, -999999999999999999, 1000000000000000000, 18446744073709551615])",
      R"([18446744073709551616, -9223372036854775808, -9223372036854775809, 1e308, 4.9e-324])",
      R"(["\" \\ \/ \b \f \n \r \t", "\u00e9\ud83d\ude00", "é😀", "\u0000"])", "\"\x7f\"",
      // A string holding what a kept big integer is written as, after a quote
      // (found by fuzzing: it came back as a bare number inside the string).
      R"(["\"\u0000big-integer:40"])", R"({"k": "a\\\"\u0000big-integer:7"})",
      R"({"a": 1, "b": {"c": [1, {"d": "e"}], "d": null}, "c": "é"})", R"({"a": 1, "B": 2})",
      R"({"ab": 1, "a": 2})", R"({"é": 1, "z": 2})", R"({"k": 1.5, "l": [-0.0, 1E2]})",
      // Not JSON, or refused by the general parser.
      "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a: 1}", "01", "-", "1.", "1e", ".5", "+1", "1 2",
      "tru", "nul", "True", "\"open", "\"ctl \x01\"", "\"tab\t\"", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"",
      "\"\xC3\x28\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xC0\xAF\"", "1e400", "[-1e400]",
      "\xEF\xBB\xBF{}", "\xEF\xBB{}", "{} x", "[1]]", "// c\n{}", std::string(200, '[').c_str(),
  };
  for (std::string doc : documents) {
    std::optional<Json> expected = parse_json(doc);
    auto actual = parse_side_json(doc);
    ASSERT_EQ(actual.has_value(), expected.has_value()) << doc;
    if (expected) {
      EXPECT_TRUE(same_value(*actual, *expected)) << doc << " → " << actual->dump();
    }
    // Written straight to compact text: the text of the value.
    auto text = compact_side_json(doc);
    ASSERT_EQ(text.has_value(), expected.has_value()) << doc;
    if (expected) {
      EXPECT_EQ(*text, to_compact_json(*expected)) << doc;
      // …and the text reads back as the value.
      auto again = parse_side_json(*text);
      ASSERT_TRUE(again.has_value()) << doc << " → " << *text;
      EXPECT_EQ(to_compact_json(*again), *text) << doc;
    }
    // Keeping only some members: the same members, and the same verdict.
    auto members = parse_side_json_members(doc, {"b", "k", "x"});
    ASSERT_EQ(members.has_value(), expected.has_value()) << doc;
    if (expected && expected->is_object())
      for (const char* key : {"a", "b", "k", "x"}) {
        bool kept = std::string(key) != "a";
        const Json* want = kept ? json_member(*expected, key) : nullptr;
        const Json* got = json_member(*members, key);
        ASSERT_EQ(got != nullptr, want != nullptr) << doc << " " << key;
        if (got) {
          EXPECT_TRUE(same_value(*got, *want)) << doc << " " << key;
        }
      }
  }
  for (const char* doc : {R"({"a": {"deep": [1, {"x": 2}]}, "x": [3.5, "s"], "a": 1e400})",
                          R"({"x": 1, "skipped": "bad \q escape"})", R"({"x": 1, "skipped": 01})",
                          R"({"x": {"k": 1}, "x": {"j": 2}, "n": [[], {}, "é", -1.5e-3, true, null]})"}) {
    std::optional<Json> expected;
    try {
      expected = Json::parse(doc);
    } catch (const Json::exception&) {
    }
    auto members = parse_side_json_members(doc, {"x"});
    ASSERT_EQ(members.has_value(), expected.has_value()) << doc;
    if (expected) {
      EXPECT_TRUE(same_value(*members, Json{{"x", (*expected)["x"]}})) << doc;
    }
  }
  std::string deep = std::string(200, '[') + "1" + std::string(200, ']');
  EXPECT_TRUE(same_value(*parse_side_json(deep), Json::parse(deep)));
  // Deeper than any record and than the limit: not JSON.
  std::string deeper = std::string(kMaxJsonDepth + 1, '[') + "1" + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(parse_side_json(deeper));
  EXPECT_FALSE(compact_side_json(deeper));
}

TEST(SideFileJson, PlainRunStopsAtTheFirstByteThatNeedsAttention) {
  // Eight bytes are tested at once; every position and neighbour matters.
  const unsigned char specials[] = {0x00, 0x01, 0x1f, '"', '\\', 0x7f, 0x80, 0xc3, 0xff, ' ', 'a', '!', '#', '[', ']'};
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 20000; ++round) {
    std::string s(next() % 40, 'x');
    for (auto& c : s)
      c = static_cast<char>(next() % 4 ? 'a' + next() % 26 : specials[next() % sizeof specials]);
    std::size_t expected = 0;
    while (expected < s.size() && plain_json_byte(static_cast<unsigned char>(s[expected]))) ++expected;
    ASSERT_EQ(plain_json_run(s.data(), s.data() + s.size()), expected) << s;
  }
}

TEST(InventoryJson, GenericValuesWrittenAsTheLibraryWritesThem) {
  const char* documents[] = {
      R"({"z": [1, -1, 0.5, 1e300, -0.0, 18446744073709551615, -9223372036854775808], "a": {"": null}})",
      R"(["plain", "quote \" and \\", "ctl \u0001 \u001f \u007f", "é😀", "tab\tnl\n", "\u2028"])",
      "[true, false, null, [], {}, [[]], {\"k\": {}}]",
  };
  for (const char* doc : documents) {
    Json value = Json::parse(doc);
    std::string out;
    append_compact_json(out, value);
    EXPECT_EQ(out, to_compact_json(value)) << doc;
  }
  // Bytes that are not UTF-8 are replaced the library's way.
  Json bad = Json::array({std::string("a\xC3\x28" "b"), std::string("\xFF"), std::string("ok\xE2\x82")});
  std::string out;
  append_compact_json(out, bad);
  EXPECT_EQ(out, to_compact_json(bad));
}

}  // namespace
}  // namespace pw
