// The library root, chip records and the four-file status.
#include <gtest/gtest.h>

#include "core/file_io.h"
#include "library/chip_listing.h"
#include "library/chip_record.h"
#include "library/chip_status.h"
#include "library/library_root.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

using test::TempDir;

// resolve_library_root returns the variable exactly as given, even when it is empty or relative.
// Otherwise it uses the fixed path if that exists, then "library" beside the executable's
// directory (/opt/tools/ruvo-partwell gives /opt/tools/library). With no executable, or one with
// no parent directory, it falls back to ./library.
TEST(LibraryRoot, ResolutionOrder) {
  TempDir tmp;
  // Writing a placeholder file creates fixed/library, and parent_path turns the file path back
  // into that directory, so the fixed location exists on disk.
  auto fixed_present = tmp.write("fixed/library/.keep", "").parent_path();
  struct Case {
    std::optional<std::string> env;
    fs::path fixed;
    std::optional<fs::path> exe;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"/data/lib", fixed_present, "/opt/tools/ruvo-partwell", "/data/lib"},  // the variable always wins
      {"", fixed_present, "/opt/tools/ruvo-partwell", ""},                    // even when empty
      {"rel/lib", "", std::nullopt, "rel/lib"},                                // relative, as given
      {std::nullopt, fixed_present, "/opt/tools/ruvo-partwell", fixed_present},
      {std::nullopt, tmp / "missing", "/opt/tools/ruvo-partwell", "/opt/tools/library"},
      {std::nullopt, tmp / "missing", std::nullopt, "./library"},
      {std::nullopt, tmp / "missing", fs::path("ruvo-partwell"), "./library"},  // no parent
  };
  for (const auto& c : cases) {
    // The braced argument follows Case's order: env, fixed, exe.
    EXPECT_EQ(resolve_library_root({c.env, c.fixed, c.exe}), c.expected) << c.expected;
  }
}

TEST(LibraryRoot, MpnValidity) {
  // These cover every kind of refusal: empty, a slash, ".." at either end or as a segment, "."
  // alone, absolute, a leading dash, control bytes including an embedded NUL (hence the explicit
  // length 3), DEL, a byte that is not UTF-8, 201 characters, shell metacharacters and quotes,
  // leading or trailing spaces, and a name that is all blanks.
  const std::vector<std::string> bad = {"",        "a/b",   "..x",          "x..",           "a/../b", ".",
                                        "/abs",    "-rf",   "-",            std::string("a\0b", 3),
                                        "a\tb",    "a\nb",  "a\x7f",        "bad\xff",       std::string(201, 'A'),
                                        // what a shell would read as more than a word
                                        "X$(touch PWNED)", "Y`id`", "Z|id", "W&&id", "V>x", "U<x", "T;id",
                                        "S'q", "R\"q", "Q\\x", " LEAD", "TRAIL ", "   "};
  // A bad MPN must be refused consistently in three ways: by the predicate, by check_mpn's error,
  // and by chip_dir throwing before it builds any path.
  for (const auto& mpn : bad) {
    EXPECT_FALSE(is_valid_mpn(mpn)) << mpn;
    EXPECT_FALSE(check_mpn(mpn).ok()) << mpn;
    EXPECT_THROW((void)chip_dir("/lib", mpn), std::invalid_argument) << mpn;
  }
  // These mark the edges of the rule. A dot may lead or sit inside, a dash may trail, non-ASCII
  // UTF-8 is allowed, and exactly 200 characters passes where 201 fails. "#", an inner space,
  // parentheses and "*" are also accepted.
  const std::vector<std::string> good_ones = {"TPS62840YBGR", "ABM8-16.000MHZ-B2-T", "STM32F103C8T6", "a.b", ".x",
                                             "x-",           "µPD78F0",             std::string(200, 'A'),
                                             "LT1763CS8#PBF", "AB CD", "SN74(HC)00", "R*1"};
  for (const auto& good : good_ones) {
    EXPECT_TRUE(is_valid_mpn(good)) << good;
    // For a valid MPN, chip_dir is just the root joined with the name.
    EXPECT_EQ(chip_dir("/lib", good), fs::path("/lib") / good);
  }
  // The refusal names the MPN, control characters shown escaped.
  EXPECT_EQ(check_mpn(std::string("a\0b", 3)).error().message(), "invalid MPN \"a\\x00b\": it contains a control character");
  EXPECT_EQ(check_mpn("../x").error().message(), "invalid MPN \"../x\": it contains \"/\"");
  EXPECT_EQ(check_mpn("X$(id)").error().message(), "invalid MPN \"X$(id)\": it contains \"$\"");
  EXPECT_EQ(check_mpn(" ").error().message(), "invalid MPN \" \": it is blank");
}

// update_info reads the record, hands it to the callback and writes it back. Keys the callback
// does not touch survive, including unknown nested ones, and the file is rewritten with sorted
// keys and two-space indentation.
TEST(ChipRecord, RewriteKeepsKeysItDoesNotOwn) {
  TempDir tmp;
  auto dir = tmp / "X";
  tmp.write("X/info.json", R"({"package":"QFN-16","zz_unknown":{"a":[1,2]},"description":"old"})");
  ASSERT_TRUE(update_info(dir, "X", InfoWriter::Describe, [](Json& r) { r["description"] = "new"; }).ok());
  auto record = read_json_value(dir / "info.json");
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["package"], "QFN-16");
  EXPECT_EQ((*record)["zz_unknown"], Json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ((*record)["description"], "new");
  // Keys come out in ascending byte order, pretty-printed with two spaces.
  EXPECT_EQ(*read_file(dir / "info.json"),
            "{\n  \"description\": \"new\",\n  \"package\": \"QFN-16\",\n  \"zz_unknown\": {\n    \"a\": [\n      1,\n"
            "      2\n    ]\n  }\n}\n");
}

// For each kind of valid JSON that is not an object, the original text is copied to the path
// returned in kept, and then a fresh object holding the callback's key replaces the record.
TEST(ChipRecord, ARecordThatIsNoObjectIsKeptAsideBeforeItIsReplaced) {
  for (const std::string text : {"[\"a\", 1]", "\"just text\"", "42", "null"}) {
    TempDir tmp;
    auto dir = tmp / "X";
    tmp.write("X/info.json", text);
    KeptCopy kept;
    ASSERT_TRUE(update_info(dir, "X", InfoWriter::Describe, [](Json& r) { r["description"] = "new"; }, &kept, 7).ok())
        << text;
    ASSERT_TRUE(kept) << text;
    EXPECT_EQ(*read_file(*kept), text);
    EXPECT_EQ((*read_json_value(dir / "info.json"))["description"], "new");
  }
}

// A Describe writer that changes or erases "package" is refused, and the file stays byte-for-byte
// as it was.
TEST(ChipRecord, WriterMayOnlyTouchItsOwnKeys) {
  TempDir tmp;
  tmp.write("X/info.json", R"({"package":"QFN-16"})");
  auto before = *read_file(tmp / "X/info.json");
  auto changed = update_info(tmp / "X", "X", InfoWriter::Describe, [](Json& r) { r["package"] = "BGA"; });
  EXPECT_FALSE(changed.ok());
  EXPECT_EQ(*read_file(tmp / "X/info.json"), before);
  auto removed = update_info(tmp / "X", "X", InfoWriter::Describe, [](Json& r) { r.erase("package"); });
  EXPECT_FALSE(removed.ok());
}

// The writer decides where a missing or broken record starts. Ledger seeds {"mpn": name} and
// refuses unparsable text. Describe starts from {} and overwrites it. Both replace valid JSON that
// is not an object.
TEST(ChipRecord, StartingPointDependsOnWriter) {
  TempDir tmp;
  // Missing record: the ledger starts from {"mpn"}, describe from {}.
  ASSERT_TRUE(update_info(tmp / "A", "A", InfoWriter::Ledger, [](Json& r) { r["fetched_via_chain"] = Json::array(); }).ok());
  EXPECT_EQ(*read_json_value(tmp / "A/info.json"), Json::parse(R"({"fetched_via_chain":[],"mpn":"A"})"));
  ASSERT_TRUE(update_info(tmp / "B", "B", InfoWriter::Describe, [](Json& r) { r["description"] = "d"; }).ok());
  EXPECT_EQ(*read_json_value(tmp / "B/info.json"), Json::parse(R"({"description":"d"})"));

  // Unparsable record: the ledger refuses and writes nothing; describe starts over.
  tmp.write("C/info.json", "{not json");
  auto refused = update_info(tmp / "C", "C", InfoWriter::Ledger, [](Json& r) { r["fetched_via_chain"] = Json::array(); });
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(*read_file(tmp / "C/info.json"), "{not json");
  ASSERT_TRUE(update_info(tmp / "C", "C", InfoWriter::Describe, [](Json& r) { r["description"] = "d"; }).ok());
  EXPECT_EQ(*read_json_value(tmp / "C/info.json"), Json::parse(R"({"description":"d"})"));

  // Valid JSON that is not an object is replaced.
  tmp.write("D/info.json", "[]");
  ASSERT_TRUE(update_info(tmp / "D", "D", InfoWriter::Ledger, [](Json& r) { r["fetched_via_chain"] = Json::array(); }).ok());
  EXPECT_EQ(*read_json_value(tmp / "D/info.json"), Json::parse(R"({"fetched_via_chain":[],"mpn":"D"})"));
}

// The directory also holds a file, so the last assertion shows that a refused update removed
// nothing.
TEST(ChipRecord, AnUnreadableRecordIsNotReplaced) {
  TempDir tmp;
  // Running as root reads every file, so stand in for an unreadable record
  // with a directory of that name.
  fs::create_directories(tmp / "X/info.json");
  tmp.write("X/info.json/keep", "x");
  auto changed = update_info(tmp / "X", "X", InfoWriter::Describe, [](Json& r) { r["description"] = "d"; });
  ASSERT_FALSE(changed.ok());
  EXPECT_NE(changed.error().message().find("exists but cannot be read"), std::string::npos);
  EXPECT_TRUE(fs::exists(tmp / "X/info.json/keep"));
}

// The function returns true only when it creates the record, making missing parent directories
// along the way. The second call returns false and leaves "x" in place.
TEST(ChipRecord, SeedOnlyWhenAbsent) {
  TempDir tmp;
  EXPECT_TRUE(seed_info_if_absent(tmp / "new/deeper", Json{{"mpn", "x"}}));
  EXPECT_FALSE(seed_info_if_absent(tmp / "new/deeper", Json{{"mpn", "y"}}));
  EXPECT_EQ((*read_json_value(tmp / "new/deeper/info.json"))["mpn"], "x");
}

// A hint is printed when the description is blank, is not a string, or when there is no record at
// all ("Missing" has no directory). A non-blank string prints nothing.
TEST(ChipRecord, DescriptionHint) {
  TempDir tmp;
  tmp.write("A/info.json", R"({"description":"  \n"})");
  tmp.write("B/info.json", R"({"description":"Buck converter"})");
  tmp.write("C/info.json", R"({"description":42})");
  struct Case {
    const char* mpn;
    bool hints;
  };
  // The expected text is built with fmt::format, so {0} puts the MPN in both places in the
  // message.
  for (const Case c : {Case{"A", true}, Case{"B", false}, Case{"C", true}, Case{"Missing", true}}) {
    std::ostringstream out;
    Reporter rep(out);
    description_hint(rep, tmp / c.mpn, c.mpn);
    EXPECT_EQ(!out.str().empty(), c.hints) << c.mpn;
    if (c.hints) {
      EXPECT_EQ(out.str(), fmt::format("HINT: {0} has no description — the card/zoom view will show a blank 'what is "
                                       "this chip'. Set one: `ruvo-partwell describe {0} \"<one-line what it is>\"`\n",
                                       c.mpn));
    }
  }
}

// list_chips keeps only real directories. It skips notes.txt and the LINKED symlink, sorts by
// name, and sets each flag from a file named after the MPN with that extension.
TEST(ChipStatusScan, ListsDirectoriesInByteOrder) {
  TempDir tmp;
  tmp.write("notes.txt", "x");
  tmp.write("TPS62840YBGR/TPS62840YBGR.pdf", "%PDF");
  tmp.write("ABM8-16.000MHZ/ABM8-16.000MHZ.step", "x");
  tmp.write("ABM8-16.000MHZ/ABM8-16.000MHZ.kicad_mod", "x");
  fs::create_symlink(tmp / "TPS62840YBGR", tmp / "LINKED");
  auto chips = list_chips(tmp.path());
  ASSERT_TRUE(chips.ok());
  ASSERT_EQ(chips->size(), 2u);
  EXPECT_EQ((*chips)[0].mpn, "ABM8-16.000MHZ");
  EXPECT_TRUE((*chips)[0].step && (*chips)[0].kicad_mod && !(*chips)[0].kicad_sym && !(*chips)[0].pdf);
  EXPECT_EQ((*chips)[1].mpn, "TPS62840YBGR");
  EXPECT_TRUE((*chips)[1].pdf && !(*chips)[1].step);

  // A missing root is not an error, just an empty list. chip_status on an absent chip reports all
  // four flags false.
  auto missing = list_chips(tmp / "no-such-root");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());
  auto none = chip_status(tmp.path(), "NOPE");
  EXPECT_FALSE(none.step || none.kicad_mod || none.kicad_sym || none.pdf);
}

// The one rule every walk of the library shares: a chip is a real directory
// whose name could have been given as an MPN.
TEST(ChipListing, RealDirectoriesWithValidNamesInByteOrder) {
  // Byte order puts "B1" before "b2" because uppercase letters have lower byte values. Names that
  // fail is_valid_mpn are dropped silently rather than reported.
  TempDir tmp;
  tmp.write("notes.txt", "a file is no chip");
  tmp.write("b2/x", "");
  tmp.write("B1/x", "");
  tmp.write("bad\xFEname/x", "");  // not UTF-8: no MPN could name it
  tmp.write("-rf/x", "");          // would read as an option
  tmp.write("tab\tname/x", "");    // a control character
  // A symlink to a valid chip directory still does not count as a chip.
  fs::create_symlink(tmp / "B1", tmp / "LINK1");
  auto chips = list_chip_dirs(tmp.path());
  ASSERT_TRUE(chips.ok());
  std::vector<std::string> names;
  for (const auto& c : *chips) {
    names.push_back(c.mpn);
    EXPECT_EQ(c.dir, tmp / c.mpn);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B1", "b2"}));

  auto missing = list_chip_dirs(tmp / "no-such-root");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());
  // A missing root gives an empty list, but a root that exists and is not a directory is an error.
  auto not_a_dir = list_chip_dirs(tmp / "notes.txt");
  EXPECT_FALSE(not_a_dir.ok());
}

}  // namespace
}  // namespace pw
