// `deliver` run as the user runs it: the personal library and its global
// tables, a board's project library, and the refusals. The real-KiCad
// checks of what is written live in tests/kicad.
#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

#include "core/text.h"
#include "deliver/kicad_lib_table.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

// A three-pin part: symbol, footprint and a STEP stand-in.
std::string symbol_file(const std::string& name, int pins = 3, const std::string& value = "V") {
  // Builds a one-unit symbol whose pins are numbered and named P1..Pn, spaced 2.54 apart. pins = 3
  // gives pins 1, 2 and 3 at y 2.54, 5.08 and 7.62. The value argument lets a test change the
  // symbol's content without changing its name.
  std::string pin_lines;
  for (int i = 1; i <= pins; ++i)
    pin_lines += fmt::format("      (pin passive line (at -5.08 {} 0) (length 2.54) (name \"P{}\") (number \"{}\"))\n",
                             i * 2.54, i, i);
  // Argument {0} is the chip name, used both for the symbol and for its unit "<name>_1_1"; {1} is
  // the pin lines and {2} the Value property.
  return fmt::format(
      "(kicad_symbol_lib (version 20211014) (generator test)\n"
      "  (symbol \"{0}\" (in_bom yes) (on_board yes)\n"
      "    (property \"Reference\" \"U\" (id 0) (at 0 0 0))\n"
      "    (property \"Value\" \"{2}\" (id 1) (at 0 0 0))\n"
      "    (symbol \"{0}_1_1\"\n{1}    )\n  )\n)\n",
      name, pin_lines, value);
}

// Every footprint is named SOT-23 and points its model at a KiCad library path with a 90-degree
// rotation. Tests can then see deliver rename it after the chip, repoint the model at the
// delivered STEP and keep the rotation. Pads are numbered 1..n at x = 2, 4, 6 and so on.
std::string footprint_file(int pads = 3) {
  std::string pad_lines;
  for (int i = 1; i <= pads; ++i)
    pad_lines += fmt::format("  (pad \"{}\" smd rect (at {} 0) (size 1 1) (layers \"F.Cu\"))\n", i, i * 2);
  return "(footprint \"SOT-23\" (version 20211014) (generator test) (layer \"F.Cu\")\n" + pad_lines +
         "  (model \"${KICAD6_3DMODEL_DIR}/Package_TO_SOT_SMD.3dshapes/SOT-23.wrl\" (offset (xyz 0 0 0)) (scale (xyz 1 "
         "1 1)) (rotate (xyz 0 0 90)))\n)\n";
}

// A global symbol table ending in ")\n". The footprint table below uses tabs and has no final
// newline, so the expected results show that deliver keeps each table's indentation and ending
// when it appends its own line.
const std::string kOtherSymbols =
    "(sym_lib_table\n"
    "  (lib (name \"Device\")(type \"KiCad\")(uri \"${KICAD6_SYMBOL_DIR}/Device.kicad_sym\")(options \"\")(descr "
    "\"Resistors, capacitors\"))\n"
    ")\n";
const std::string kOtherFootprints =
    "(fp_lib_table\n"
    "\t(lib (name \"Resistor_SMD\")(type \"KiCad\")(uri \"${KICAD6_FOOTPRINT_DIR}/Resistor_SMD.pretty\")(options \"\")(descr \"\"))\n"
    ")";

// Each instance starts with chip Q1 in the library. personal() is where deliver writes its own
// library, and kicad6() is where it looks for KiCad's global tables when no override is set.
struct DeliverSandbox {
  Sandbox sb;
  DeliverSandbox() { chip("Q1"); }
  void chip(const std::string& mpn, int pins = 3, int pads = 3) const {
    sb.write_chip_file(mpn, mpn + ".kicad_sym", symbol_file(mpn, pins));
    sb.write_chip_file(mpn, mpn + ".kicad_mod", footprint_file(pads));
    sb.write_chip_file(mpn, mpn + ".step", "ISO-10303-21;\nEND-ISO-10303-21;\n");
  }
  fs::path personal() const { return sb.home() / ".local/share/ruvo-partwell/kicad"; }
  fs::path kicad6() const { return sb.home() / ".config/kicad/6.0"; }
  void kicad_has_run() const {
    sb.write(kicad6() / "sym-lib-table", kOtherSymbols);
    sb.write(kicad6() / "fp-lib-table", kOtherFootprints);
  }
};

// Matches a prefix against any line, so detail after the fixed part of a message is not pinned.
bool has_line(const std::string& out, const std::string& start) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

TEST(DeliverCommand, IntoThePersonalLibraryRegisteredBesideTheUsersOtherLibraries) {
  DeliverSandbox d;
  d.kicad_has_run();
  auto run = d.sb.run({"deliver", "Q1"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(has_line(run.out, "OK: Q1 → Ruvo:Q1 (symbol + footprint + 3D model; pins 3 ↔ pads 3)")) << run.out;
  EXPECT_TRUE(has_line(run.out, "HINT: restart KiCad")) << run.out;

  const std::string sym_uri = (d.personal() / "Ruvo.kicad_sym").string();
  const std::string fp_uri = (d.personal() / "Ruvo.pretty").string();
  const std::string descr = "(options \"\")(descr \"Parts delivered by ruvo-partwell\"))";
  // The expected table is the original minus its closing ")\n", then the new entry at the same
  // two-space indent, then the closing restored. The footprint table drops only the ")" and keeps
  // its tab and its missing final newline.
  EXPECT_EQ(d.sb.read(d.kicad6() / "sym-lib-table"),
            kOtherSymbols.substr(0, kOtherSymbols.size() - 2) + "  (lib (name \"Ruvo\")(type \"KiCad\")(uri \"" +
                sym_uri + "\")" + descr + "\n)\n");
  EXPECT_EQ(d.sb.read(d.kicad6() / "fp-lib-table"),
            kOtherFootprints.substr(0, kOtherFootprints.size() - 1) + "\t(lib (name \"Ruvo\")(type \"KiCad\")(uri \"" +
                fp_uri + "\")" + descr + "\n)");

  const std::string symbol = d.sb.read(d.personal() / "Ruvo.kicad_sym");
  // Delivery rewrites the symbol to point at the library-qualified footprint and adds an MPN
  // property.
  EXPECT_NE(symbol.find("(property \"Footprint\" \"Ruvo:Q1\""), std::string::npos) << symbol;
  EXPECT_NE(symbol.find("(property \"MPN\" \"Q1\""), std::string::npos);
  const std::string footprint = d.sb.read(d.personal() / "Ruvo.pretty/Q1.kicad_mod");
  EXPECT_NE(footprint.find("(footprint \"Q1\""), std::string::npos);
  // The model path becomes the absolute path of the delivered STEP, while the original rotation
  // survives.
  EXPECT_NE(footprint.find("(model \"" + (d.personal() / "Ruvo.3dshapes/Q1.step").string() + "\""), std::string::npos)
      << footprint;
  EXPECT_NE(footprint.find("(rotate (xyz 0 0 90))"), std::string::npos);
  EXPECT_EQ(d.sb.read(d.personal() / "Ruvo.3dshapes/Q1.step"), d.sb.read(d.sb.chip_dir("Q1") / "Q1.step"));

  // Again, after the chip's symbol changed, and with a second chip: the tables
  // stay as they are, Q1 is replaced where it stands, Q2 joins it.
  const std::string tables = d.sb.read(d.kicad6() / "sym-lib-table") + d.sb.read(d.kicad6() / "fp-lib-table");
  d.sb.write_chip_file("Q1", "Q1.kicad_sym", symbol_file("Q1", 3, "changed"));
  d.chip("Q2");
  run = d.sb.run({"deliver", "Q1", "Q2"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(has_line(run.out, "OK: Ruvo was already registered in")) << run.out;
  EXPECT_EQ(d.sb.read(d.kicad6() / "sym-lib-table") + d.sb.read(d.kicad6() / "fp-lib-table"), tables);
  const std::string again = d.sb.read(d.personal() / "Ruvo.kicad_sym");
  // Q1 sits at the same offset as after the first run, so it was replaced where it stood rather
  // than removed and appended. The next two checks put Q2 after it and allow exactly one Q1.
  EXPECT_EQ(again.find("(symbol \"Q1\""), symbol.find("(symbol \"Q1\""));
  EXPECT_NE(again.find("\"changed\""), std::string::npos);
  EXPECT_LT(again.find("(symbol \"Q1\""), again.find("(symbol \"Q2\""));
  EXPECT_EQ(again.find("(symbol \"Q1\"", again.find("(symbol \"Q1\"") + 1), std::string::npos);
  EXPECT_TRUE(has_line(run.out, "OK: library Ruvo in " + d.personal().string() + ": Ruvo.kicad_sym (2 symbols)"))
      << run.out;
}

TEST(DeliverCommand, AKicadThatNeverRanGetsNoTableButTheLinesToAdd) {
  DeliverSandbox d;
  auto run = d.sb.run({"deliver", "Q1"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // KiCad's config folder is not created, but the library itself is, and the table lines to add
  // are printed indented by four spaces.
  EXPECT_FALSE(fs::exists(d.sb.home() / ".config/kicad"));
  EXPECT_TRUE(fs::exists(d.personal() / "Ruvo.pretty/Q1.kicad_mod"));
  EXPECT_TRUE(has_line(run.out, "WARN: KiCad has no global library tables")) << run.out;
  EXPECT_NE(run.out.find("    (lib (name \"Ruvo\")(type \"KiCad\")(uri \"" + (d.personal() / "Ruvo.kicad_sym").string()),
            std::string::npos);
  EXPECT_TRUE(has_line(run.out, "HINT: or deliver into a board's own library: ruvo-partwell deliver Q1 --kicad-project"));

  // KICAD_CONFIG_HOME moves KiCad's settings, and the personal library follows XDG_DATA_HOME.
  d.sb.set_env("KICAD_CONFIG_HOME", (d.sb.root() / "kc").string());
  d.sb.set_env("XDG_DATA_HOME", (d.sb.root() / "data").string());
  // A relative path given to write is resolved under the sandbox root, which is why it is read
  // back through root() below.
  d.sb.write("kc/6.0/sym-lib-table", kOtherSymbols);
  d.sb.write("kc/6.0/fp-lib-table", kOtherFootprints);
  // --lib-name renames the library, so the registered footprint URI ends in Parts.pretty under the
  // XDG data folder.
  run = d.sb.run({"deliver", "Q1", "--lib-name", "Parts"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(d.sb.read(d.sb.root() / "kc/6.0/fp-lib-table").find(d.sb.root().string() + "/data/ruvo-partwell/kicad/Parts.pretty"),
            std::string::npos);
}

TEST(DeliverCommand, TablesItCannotReadAreLeftOrKeptAside) {
  DeliverSandbox d;
  d.kicad_has_run();
  const std::string broken = "(sym_lib_table\n  (lib (name \"Device\")(uri \"unterminated\n";
  // The entry's URI string is never closed, so the table cannot be parsed.
  d.sb.write(d.kicad6() / "sym-lib-table", broken);
  auto run = d.sb.run({"deliver", "Q1"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  // The user's global table is theirs to mend: not a byte changed.
  EXPECT_EQ(d.sb.read(d.kicad6() / "sym-lib-table"), broken);
  EXPECT_TRUE(has_line(run.out, "WARN: " + (d.kicad6() / "sym-lib-table").string() + " could not be read")) << run.out;
  // An unreadable symbol table does not stop the footprint table from being updated.
  EXPECT_NE(d.sb.read(d.kicad6() / "fp-lib-table").find("(name \"Ruvo\")"), std::string::npos);

  // A project's own table is replaced, its old content kept beside it.
  fs::path board = d.sb.root() / "board";
  d.sb.write(board / "board.kicad_pro", "{}");
  // Project tables are handled differently from global ones: the unreadable file is moved aside
  // and a fresh table is written.
  d.sb.write(board / "fp-lib-table", "not a table");
  run = d.sb.run({"deliver", "Q1", "--kicad-project", board.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  std::vector<fs::path> copies;
  // Only the prefix is matched, because the suffix is not fixed by this test; exactly one copy
  // must exist.
  for (const auto& e : fs::directory_iterator(board))
    if (e.path().filename().string().rfind("fp-lib-table.unreadable-", 0) == 0) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(d.sb.read(copies[0]), "not a table");
  auto table = parse_lib_table(d.sb.read(board / "fp-lib-table"), LibTableKind::Footprints);
  ASSERT_TRUE(table);
  // The new entry is the first in the project table and uses a ${KIPRJMOD}-relative path, so it
  // resolves from the board's own folder. The symbol table, absent before, is created the same
  // way.
  EXPECT_EQ(table->at(0).uri, "${KIPRJMOD}/lib/Ruvo/Ruvo.pretty");
  auto symbols = parse_lib_table(d.sb.read(board / "sym-lib-table"), LibTableKind::Symbols);
  ASSERT_TRUE(symbols);
  EXPECT_EQ(symbols->at(0).uri, "${KIPRJMOD}/lib/Ruvo/Ruvo.kicad_sym");
  EXPECT_NE(d.sb.read(board / "lib/Ruvo/Ruvo.pretty/Q1.kicad_mod").find("(model \"${KIPRJMOD}/lib/Ruvo/Ruvo.3dshapes/Q1.step\""),
            std::string::npos);
}

TEST(DeliverCommand, RefusalsWriteNothing) {
  DeliverSandbox d;
  d.kicad_has_run();
  // BAD has four pins but only three pads.
  d.chip("BAD", 4, 3);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"pins and pads disagree", {"deliver", "BAD"}, "REFUSED: BAD: the symbol's pins and the footprint's pads disagree"},
      {"no such chip", {"deliver", "NOPE"}, "REFUSED: no chip NOPE in the library"},
      {"not a project", {"deliver", "Q1", "--kicad-project", d.sb.root().string()}, "no KiCad project (.kicad_pro)"},
      {"bad library name", {"deliver", "Q1", "--lib-name", "../x"}, "cannot name a KiCad library"},
      {"nothing named", {"deliver"}, "name the chips to deliver"},
      {"no plan", {"deliver", "--plan"}, "there is no active plan"},
  };
  // All cases share one sandbox, so a case that wrote anything would also show up in the later
  // checks. The message may appear in either stream.
  for (const auto& c : cases) {
    auto run = d.sb.run(c.args);
    EXPECT_NE(run.exit_code, 0) << c.name;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << c.name << "\n" << run.out << run.err;
    EXPECT_FALSE(fs::exists(d.personal())) << c.name;
    EXPECT_EQ(d.sb.read(d.kicad6() / "sym-lib-table"), kOtherSymbols) << c.name;
  }
  // A table naming another library "Ruvo" stops everything.
  d.sb.write(d.kicad6() / "fp-lib-table",
             "(fp_lib_table\n  (lib (name \"Ruvo\")(type \"KiCad\")(uri \"/elsewhere/Ruvo.pretty\")(options \"\")(descr \"\"))\n)\n");
  auto run = d.sb.run({"deliver", "Q1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("already names another library \"Ruvo\" (/elsewhere/Ruvo.pretty)"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(d.personal()));

  // --force delivers the mismatch and says so; a refused chip beside a good one fails the command after the good one.
  run = d.sb.run({"deliver", "BAD", "--force", "--lib-name", "Forced"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(has_line(run.out, "WARN: BAD was delivered although its pins and pads disagree")) << run.out;
  // Without --force, Q1 is delivered first and BAD is then refused. The command exits 1, naming
  // the count and the refused chip.
  run = d.sb.run({"deliver", "Q1", "BAD", "--lib-name", "Forced"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(has_line(run.out, "OK: Q1 → Forced:Q1")) << run.out;
  EXPECT_NE(run.err.find("1 of 2 chips not delivered: BAD"), std::string::npos) << run.err;
}

TEST(DeliverCommand, ThePlanDeliversEveryChipOfTheActivePlan) {
  DeliverSandbox d;
  d.chip("Q2");
  // Two chips are added to one plan and the plan is made active; --plan then delivers each into
  // the default library.
  ASSERT_EQ(d.sb.run({"project", "add", "board", "Q1"}).exit_code, 0);
  ASSERT_EQ(d.sb.run({"project", "add", "board", "Q2"}).exit_code, 0);
  ASSERT_EQ(d.sb.run({"project", "activate", "board"}).exit_code, 0);
  auto run = d.sb.run({"deliver", "--plan"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(has_line(run.out, "OK: Q1 → Ruvo:Q1"));
  EXPECT_TRUE(has_line(run.out, "OK: Q2 → Ruvo:Q2"));
  EXPECT_TRUE(fs::exists(d.personal() / "Ruvo.pretty/Q2.kicad_mod"));
}

}  // namespace
}  // namespace pw::test
