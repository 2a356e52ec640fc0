// next-source as the agent runs it: the ledger so far, the next step and its hint.
#include <gtest/gtest.h>

#include "support/fixture_files.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

// Wraps a comma-separated run of ledger entries in the info.json shape next-source reads, with the
// chain under fetched_via_chain beside a fixed mpn; an empty argument gives an empty chain.
std::string ledger_record(const std::string& entries) {
  return R"({"mpn": "X", "fetched_via_chain": [)" + entries + "]}";
}

// Builds one chain entry with a null note and a fixed timestamp of 1, so a test picks only the
// source and outcome; both are pasted in raw, so they must hold no quotes.
std::string entry(const std::string& source, const std::string& outcome) {
  return R"({"source": ")" + source + R"(", "outcome": ")" + outcome + R"(", "note": null, "at": 1})";
}

// With no chip directory at all, the ledger counts as empty: the command reports 0 entries and
// proposes the first rung of the ladder.
TEST(NextSource, EmptyLedgerStartsAtTheWiki) {
  Sandbox sb;
  auto r = sb.run({"next-source", "TPS62840YBGR"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Sourcing chain so far for TPS62840YBGR (0 entries):\n"
            "\n"
            "NEXT: try ruvo-wiki next.\n"
            "HINT: `ruvo-partwell wiki-fetch TPS62840YBGR` asks the Ruvo Wiki for a published bundle and records the "
            "answer.\n");
  EXPECT_FALSE(fs::exists(sb.chip_dir("TPS62840YBGR"))) << "a read-only command created the chip";
}

// The fourth entry lacks note and at, and the expected output counts only three entries, so such
// an entry is neither counted nor listed. The manufacturer entry says "attempted", and the
// manufacturer is still proposed next, so that outcome does not close its rung.
TEST(NextSource, ListsEntriesAndProposesTheManufacturer) {
  Sandbox sb;
  sb.write_chip_file("X", "info.json", ledger_record(R"(
    {"source": "ruvo-wiki", "outcome": "empty", "note": "no bundle", "at": 1},
    {"source": "manufacturer", "outcome": "attempted", "note": "auto-probe → https://www.ti.com/product/X", "at": 2},
    {"source": "mouser", "outcome": "empty", "note": "", "at": 3},
    {"source": "arrow", "outcome": "empty"})"));
  auto r = sb.run({"next-source", "X"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Each entry prints as "source → outcome" and then " —" with the note on an indented line below;
  // an empty note leaves the line ending in a bare space with no dash.
  EXPECT_EQ(r.out,
            "Sourcing chain so far for X (3 entries):\n"
            "  ruvo-wiki → empty —\n"
            "    no bundle\n"
            "  manufacturer → attempted —\n"
            "    auto-probe → https://www.ti.com/product/X\n"
            "  mouser → empty \n"
            "\n"
            "NEXT: try manufacturer next.\n"
            "HINT: `ruvo-partwell mfr-probe X` will detect the manufacturer + open their page in pup.\n");
}

// The second and third entries use other spellings for the manufacturer and CAD-library rungs. The
// proposed step is the fourth rung, so both are matched to their rungs, and the outcomes "404" and
// "blocked" both count as recorded failures.
TEST(NextSource, MidLadderNamesTheStepInTheHint) {
  Sandbox sb;
  sb.write_chip_file("X", "info.json",
                     ledger_record(entry("ruvo-wiki", "empty") + "," + entry("mfr", "404") + "," +
                                   entry("SnapEDA", "blocked")));
  auto r = sb.run({"next-source", "X"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("  SnapEDA → blocked \n"), std::string::npos) << r.out;  // shown as stored
  // From this rung on, the hint asks for a heartbeat naming the step before the browser is driven.
  EXPECT_NE(r.out.find("\nNEXT: try mouser next.\n"
                       "HINT: heartbeat `ruvo-partwell heartbeat X \"trying mouser\"` before navigating"),
            std::string::npos)
      << r.out;
}

// The seven sources are listed in ladder order, each recorded empty. This leaves only the final
// rung, and a second run with that rung recorded as well leaves nothing.
TEST(NextSource, LcscLastThenExhausted) {
  Sandbox sb;
  std::string seven;
  for (const char* s : {"ruvo-wiki", "manufacturer", "snapmagic", "mouser", "digikey", "arrow", "cse_ul"})
    seven += entry(s, "empty") + ",";
  // Drops the trailing comma so the joined entries form valid JSON.
  seven.pop_back();

  sb.write_chip_file("X", "info.json", ledger_record(seven));
  auto r = sb.run({"next-source", "X"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\n\nNEXT: try lcsc next.\n"
                       "HINT: LCSC is the LAST step — only fall here when every prior step has a recorded failure. "
                       "Surface 'no manufacturer CAD found' to the user before pulling LCSC.\n"),
            std::string::npos)
      << r.out;

  sb.write_chip_file("X", "info.json", ledger_record(seven + "," + entry("lcsc", "empty")));
  r = sb.run({"next-source", "X"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string tail =
      "\nNEXT: ladder fully exhausted for X. No more steps to try.\n"
      "HINT: if the chip is still incomplete, surface 'no CAD available anywhere' to the user — don't claim done.\n";
  // Guards the substr below: if the output were shorter than the tail, size() - tail.size() would
  // wrap to a huge offset and substr would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  // rfind with position 0 can only match at the start, so comparing with 0 is a starts-with test;
  // here it shows all eight entries are counted.
  EXPECT_EQ(r.out.rfind("Sourcing chain so far for X (8 entries):\n", 0), 0u) << r.out;
}

// Once the four files are in, another source adds nothing: next-source names
// the command that finishes the chip, and says so when the gate would pass.
TEST(NextSource, AChipWithItsFilesIsFinishedHereNotDownTheLadder) {
  // The ledger holds one successful wiki entry, and the four chip files are present, so the ladder
  // is no longer consulted.
  Sandbox sb;
  sb.write_chip_file("X", "info.json", ledger_record(entry("ruvo-wiki", "OK")));
  sb.write_chip_file("X", "X.pdf", make_pdf(6));
  sb.write_chip_file("X", "X.step", step_text());
  sb.write_chip_file("X", "X.kicad_sym", kicad_sym_text("X"));
  sb.write_chip_file("X", "X.kicad_mod", kicad_mod_text("X"));
  // The cases run in order on one sandbox, so each file added stays for the later cases. A null
  // add_name adds nothing, and tail is the expected end of the output.
  struct Case {
    const char* add_name;
    const char* add_content;
    const char* tail;
  } cases[] = {
      {nullptr, nullptr,
       "NEXT: no further source — X has its files; still missing pinmine extraction (symbol+footprint from the "
       "datasheet), provenance for X.step, X.kicad_sym, X.kicad_mod, X.pdf (run `backfill-provenance`, then refetch "
       "any still unknown).\n"
       "HINT: `ruvo-partwell validate X` runs the datasheet extraction and the cross-check.\n"},
      {"X-extraction.result.json", R"({"status": "ok"})",
       "HINT: `ruvo-partwell backfill-provenance --mpn X` records where the files came from.\n"},
      {"X-file-provenance.json",
       R"({"X.pdf": {"discovery_source": "ruvo-wiki"}, "X.step": {"discovery_source": "ruvo-wiki"},
           "X.kicad_sym": {"discovery_source": "ruvo-wiki"}, "X.kicad_mod": {"discovery_source": "ruvo-wiki"}})",
       "NEXT: nothing — X is complete.\n"
       "HINT: `ruvo-partwell gate` checks the whole batch and names the next incomplete chip.\n"},
  };
  for (const auto& c : cases) {
    if (c.add_name) sb.write_chip_file("X", c.add_name, c.add_content);
    auto r = sb.run({"next-source", "X"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string tail = c.tail;
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    // None of the three states may propose another ladder step.
    EXPECT_FALSE(r.out.find("NEXT: try") != std::string::npos) << r.out;
  }
}

// A ledger that is not JSON ends with exit 1, an empty stdout and the parser's error on stderr.
TEST(NextSource, InvalidRecordFailsWithTheParserError) {
  Sandbox sb;
  sb.write_chip_file("X", "info.json", "{not json");
  auto r = sb.run({"next-source", "X"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: parse error", 0), 0u) << r.err;
  // The damaged record is left byte for byte as it was, not rewritten.
  EXPECT_EQ(slurp(sb.chip_dir("X") / "info.json"), "{not json");
}

}  // namespace
}  // namespace pw::test
