// The ledger in info.json: what an append writes, what it leaves alone, and
// what readers see.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "sourcing/fetch_chain.h"
#include "support/sandbox.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;
using test::slurp;

// Fixed time passed as `at`; the expected file text repeats it verbatim.
constexpr std::uint64_t kNow = 1700000000;

// The inode shows whether the path still names the same file, not just a file with the same bytes.
ino_t inode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

Json file_json(const fs::path& p) { return *parse_json(slurp(p)); }

// The source of the chip's latest ledger entry; none when the ledger is empty
// or cannot be read.
std::optional<std::string> last_chain_source(const fs::path& chip_dir) {
  auto chain = read_chain(chip_dir);
  if (!chain || chain->empty()) return std::nullopt;
  return chain->back().source;
}

// Appending for a chip with no directory creates it and writes a record holding the mpn and a
// one-entry ledger. The source enum is written in lower case, and the result is true because an
// entry was added.
TEST(FetchChain, FirstAppendCreatesDirectoryAndRecord) {
  Sandbox sb;
  fs::path chip = sb.chip_dir("TPS62840YBGR");
  auto r = append_chain_entry(chip, "TPS62840YBGR", Source::Mouser, "empty", std::nullopt, kNow);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  // Keys in ascending byte order, note written as null rather than left out.
  EXPECT_EQ(slurp(chip / "info.json"),
            "{\n"
            "  \"fetched_via_chain\": [\n"
            "    {\n"
            "      \"at\": 1700000000,\n"
            "      \"note\": null,\n"
            "      \"outcome\": \"empty\",\n"
            "      \"source\": \"mouser\"\n"
            "    }\n"
            "  ],\n"
            "  \"mpn\": \"TPS62840YBGR\"\n"
            "}\n");
}

// An append whose source and outcome repeat the ledger's returns false and leaves the file
// untouched, whatever its note or time.
TEST(FetchChain, RepeatedSourceAndOutcomeIsNotRecorded) {
  Sandbox sb;
  fs::path chip = sb.chip_dir("X");
  ASSERT_TRUE(*append_chain_entry(chip, "X", Source::Mouser, "empty", "first", kNow));
  const std::string before = slurp(chip / "info.json");
  const ino_t inode = inode_of(chip / "info.json");

  auto again = append_chain_entry(chip, "X", Source::Mouser, "empty", "other note", kNow + 5);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(slurp(chip / "info.json"), before);
  // Equal bytes could also come from a rewrite with the same content; the unchanged inode shows
  // the file was not replaced.
  EXPECT_EQ(inode_of(chip / "info.json"), inode) << "the file was rewritten";

  // The outcome is compared exactly, so a different spelling is a new entry.
  EXPECT_TRUE(*append_chain_entry(chip, "X", Source::Mouser, "Empty", std::nullopt, kNow));
}

// Reads give entries in append order, a note passed as none comes back as none, and `at` is the
// value given to the append.
TEST(FetchChain, EntriesKeepAppendOrder) {
  Sandbox sb;
  fs::path chip = sb.chip_dir("X");
  ASSERT_TRUE(*append_chain_entry(chip, "X", Source::Mouser, "attempted", "trying", 10));
  ASSERT_TRUE(*append_chain_entry(chip, "X", Source::Mouser, "empty", std::nullopt, 20));
  auto chain = read_chain(chip);
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_EQ((*chain)[0].outcome, "attempted");
  EXPECT_EQ((*chain)[0].note, "trying");
  EXPECT_EQ((*chain)[0].at, 10u);
  EXPECT_EQ((*chain)[1].outcome, "empty");
  EXPECT_EQ((*chain)[1].note, std::nullopt);
  EXPECT_EQ(last_chain_source(chip), "mouser");
}

// An append keeps every other key and every ledger element verbatim, malformed ones included, and
// adds the new entry at the end. Readers skip elements that lack a field or are not objects, but
// an extra field does not disqualify an element.
TEST(FetchChain, AppendKeepsMalformedElementsAndOtherKeys) {
  Sandbox sb;
  sb.write_chip_file("X", "info.json", R"({
  "description": "buck converter",
  "package": "DSBGA",
  "fetched_via_chain": [
    {"source": "mouser", "outcome": "empty", "note": "no at"},
    42,
    {"source": "SnapEDA", "outcome": "OK", "at": 5, "extra": true}
  ]
})");
  fs::path chip = sb.chip_dir("X");
  auto chain = read_chain(chip);
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->size(), 1u);  // only the well-formed element is an entry
  EXPECT_EQ((*chain)[0].source, "SnapEDA");

  // The malformed (mouser, empty) is invisible, so it does not block this one.
  ASSERT_TRUE(*append_chain_entry(chip, "X", Source::Mouser, "empty", std::nullopt, kNow));
  Json after = file_json(chip / "info.json");
  EXPECT_EQ(after["description"], "buck converter");
  EXPECT_EQ(after["package"], "DSBGA");
  EXPECT_FALSE(after.contains("mpn"));  // an existing record is not given one
  const Json& ledger = after["fetched_via_chain"];
  ASSERT_EQ(ledger.size(), 4u);
  EXPECT_EQ(ledger[0], Json::parse(R"({"source": "mouser", "outcome": "empty", "note": "no at"})"));
  EXPECT_EQ(ledger[1], 42);
  EXPECT_EQ(ledger[2]["extra"], true);
  EXPECT_EQ(ledger[3], Json::parse(R"({"at": 1700000000, "note": null, "outcome": "empty", "source": "mouser"})"));
}

// A record that is not an object is replaced by a new one that carries the mpn. A ledger that is
// not an array reads as empty and becomes a one-entry array on append.
TEST(FetchChain, NonObjectRecordOrNonArrayLedgerIsReplaced) {
  Sandbox sb;
  sb.write_chip_file("A", "info.json", "[]");
  ASSERT_TRUE(*append_chain_entry(sb.chip_dir("A"), "A", Source::Arrow, "404", "gone", kNow));
  EXPECT_EQ(file_json(sb.chip_dir("A") / "info.json"),
            Json::parse(R"({"fetched_via_chain": [{"at": 1700000000, "note": "gone", "outcome": "404",
                            "source": "arrow"}], "mpn": "A"})"));

  sb.write_chip_file("B", "info.json", R"({"mpn": "B", "fetched_via_chain": "oops"})");
  EXPECT_TRUE(read_chain(sb.chip_dir("B"))->empty());
  ASSERT_TRUE(*append_chain_entry(sb.chip_dir("B"), "B", Source::Lcsc, "OK", std::nullopt, kNow));
  EXPECT_EQ(file_json(sb.chip_dir("B") / "info.json")["fetched_via_chain"].size(), 1u);
}

// A record that fails to parse makes both reading and appending fail with the parser's message,
// and the bytes on disk stay as they were.
TEST(FetchChain, InvalidJsonIsAnErrorAndNothingIsWritten) {
  Sandbox sb;
  fs::path file = sb.write_chip_file("X", "info.json", "{\"mpn\": ");
  fs::path chip = sb.chip_dir("X");

  auto chain = read_chain(chip);
  ASSERT_FALSE(chain);
  EXPECT_NE(chain.error().message().find("parse error"), std::string::npos) << chain.error().message();

  auto appended = append_chain_entry(chip, "X", Source::Mouser, "empty", std::nullopt, kNow);
  ASSERT_FALSE(appended);
  EXPECT_NE(appended.error().message().find("parse error"), std::string::npos);
  EXPECT_EQ(slurp(file), "{\"mpn\": ");
  // The helper turns the read error into no source.
  EXPECT_EQ(last_chain_source(chip), std::nullopt);
}

// An entry needs a string source and outcome and a whole-number `at`, so -1 and 1.5 drop their
// entries. A note that is null or not a string is read as none instead of dropping the entry,
// which is why "c" is kept.
TEST(FetchChain, ReadersTakeOnlyWellTypedEntries) {
  Sandbox sb;
  sb.write_chip_file("X", "info.json", R"({"fetched_via_chain": [
    {"source": "a", "outcome": "OK", "at": 1},
    {"source": "b", "outcome": "OK", "at": 2, "note": null},
    {"source": "c", "outcome": "OK", "at": 3, "note": 7},
    {"source": "d", "outcome": "OK", "at": -1},
    {"source": "e", "outcome": "OK", "at": 1.5},
    {"source": "f", "outcome": 404, "at": 1},
    {"outcome": "OK", "at": 1},
    "g"
  ]})");
  auto chain = read_chain(sb.chip_dir("X"));
  ASSERT_TRUE(chain);
  std::vector<std::string> sources;
  for (const auto& e : *chain) {
    sources.push_back(e.source);
    EXPECT_EQ(e.note, std::nullopt) << e.source;
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(last_chain_source(sb.chip_dir("X")), "c");
}

// A missing directory, a record without a ledger and a record that is not an object all read as an
// empty ledger, not as errors.
TEST(FetchChain, MissingRecordOrLedgerIsEmpty) {
  Sandbox sb;
  EXPECT_TRUE(read_chain(sb.chip_dir("NOPE"))->empty());
  EXPECT_EQ(last_chain_source(sb.chip_dir("NOPE")), std::nullopt);
  sb.write_chip_file("X", "info.json", R"({"mpn": "X"})");
  EXPECT_TRUE(read_chain(sb.chip_dir("X"))->empty());
  sb.write_chip_file("Y", "info.json", "\"text\"");
  EXPECT_TRUE(read_chain(sb.chip_dir("Y"))->empty());
}

}  // namespace
}  // namespace pw
