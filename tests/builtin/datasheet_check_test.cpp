// The built-in datasheet check on PDFs the tests write: the pin table found
// in each layout makers use, the package column the footprint names, the
// extraction's status and files, and the cross-check of the symbol against
// the table. Symbols and footprints come from Debian's KiCad libraries.
#include <gtest/gtest.h>

#include <fstream>

#include "builtin/crosscheck/cross_check.h"
#include "builtin/datasheet/pin_extraction.h"
#include "builtin/datasheet/pin_names.h"
#include "core/file_io.h"
#include "support/datasheet_pdfs.h"
#include "support/kicad_corpus.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;
using datasheet::PinExtraction;

// tmp is declared before dir, so it is built first and dir's initialiser can use its path; the
// folder and everything written into it go away with the Chip.
struct Chip {
  TempDir tmp;
  fs::path dir;
  explicit Chip(const std::string& mpn) : dir(tmp.path() / mpn) { fs::create_directories(dir); }
  // The part number is the folder's last path element, which is the name given to the constructor.
  std::string mpn() const { return dir.filename().string(); }
  // A temporary stream on dir/name writes the text and closes when the statement ends.
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
};

// The LM358-like table: NAME | NO. | TYPE | DESCRIPTION, one package.
PdfTableBlock one_package(const std::vector<std::pair<std::string, std::string>>& pins) {
  PdfTableBlock t;
  t.caption = "Table 5-1. Pin Functions";
  // One x position per column, four here to match the four heading cells.
  t.x = {54, 110, 160, 210};
  // There are two heading rows: PIN stands over NO. and NAME sits beside it, so the number
  // column's heading is split across the rows.
  t.headings = {{"PIN", "", "TYPE", "DESCRIPTION"}, {"NO.", "NAME", "", ""}};
  // Each row takes its number and name from the pair in that order, type I, and a description
  // built from the name.
  for (const auto& [number, name] : pins) t.rows.push_back({number, name, "I", "Pin " + name + " of the device"});
  return t;
}

// The minus signs are U+2212, as datasheets print them, not ASCII hyphens.
const std::vector<std::pair<std::string, std::string>> kLm358 = {
    {"1", "OUT1"}, {"2", "IN1\u2212"}, {"3", "IN1+"}, {"4", "GND"},
    {"5", "IN2+"}, {"6", "IN2\u2212"}, {"7", "OUT2"}, {"8", "V+"}};

PdfTableBlock three_packages() {
  PdfTableBlock t;
  t.caption = "Table 4-1. Pin Functions";
  t.x = {54, 110, 160, 215, 275, 315};
  t.headings = {{"", "PIN", "", "", "TYPE", "DESCRIPTION"}, {"NAME", "SOIC-8", "VSSOP-8", "SOT-23-5", "", ""}};
  // NC lists three pins in one cell for the eight-pin packages and a dash for SOT-23-5, so NC
  // becomes pins 1, 5 and 8 only in those columns.
  t.rows = {{"IN+", "3", "3", "1", "I", "Noninverting input"},
            {"IN\u2212", "2", "2", "3", "I", "Inverting input"},
            {"NC", "1, 5, 8", "1, 5, 8", "\u2014", "\u2014", "No internal connection"},
            {"OUT", "6", "6", "4", "O", "Output"},
            {"V\u2212", "4", "4", "2", "\u2014", "Negative supply"},
            {"V+", "7", "7", "5", "\u2014", "Positive supply"}};
  return t;
}

PdfTableBlock ball_table() {
  PdfTableBlock t;
  // The package is named in the caption, not in a column.
  t.caption = "Table 6-1. Ball Functions (YBG package)";
  t.x = {54, 110, 160, 210};
  // Ball ids such as A1 stand where pin numbers would.
  t.headings = {{"BALL", "NAME", "I/O", "DESCRIPTION"}};
  t.rows = {{"A1", "VIN", "P", "Supply input"}, {"A2", "SW", "O", "Switch node"},
            {"B1", "EN", "I", "Enable"},        {"B2", "GND", "G", "Ground"},
            {"C1", "MODE", "I", "Mode select"}, {"C2", "VOS", "I", "Output sense"}};
  return t;
}

// The W25Q-like table: PIN NO. | PIN NAME | I/O | FUNCTION, with /CS spelt `cs`.
PdfTableBlock flash_table(const std::string& cs, bool overline) {
  PdfTableBlock t;
  t.caption = "Table 3. Pin Description SOIC 208-mil";
  t.x = {54, 110, 230, 270};
  t.headings = {{"PIN NO.", "PIN NAME", "I/O", "FUNCTION"}};
  t.rows = {{"1", cs, "I", "Chip Select Input"},         {"2", "DO (IO1)", "I/O", "Data Output"},
            {"3", "/WP (IO2)", "I/O", "Write Protect Input"}, {"4", "GND", "", "Ground"},
            {"5", "DI (IO0)", "I/O", "Data Input"},           {"6", "CLK", "I", "Serial Clock Input"},
            {"7", "/HOLD or /RESET (IO3)", "I/O", "Hold or Reset Input"}, {"8", "VCC", "", "Power Supply"}};
  // Marks the cell at row 0, column 1 (the chip-select name) as drawn with a bar over it.
  if (overline) t.overlined.insert({0, 1});
  return t;
}

std::map<std::string, std::string> pins_of(const PinExtraction& run) {
  std::map<std::string, std::string> out;
  // The map is empty when the run produced no pinout; a number met twice keeps its last name.
  if (run.pinout)
    for (const auto& p : run.pinout->pins) out[p.number] = p.name;
  return out;
}

TEST(DatasheetPinTable, FindsTheTableOfEachLayout) {
  struct Case {
    std::string what;
    std::vector<PdfPageSpec> pages;
    std::string symbol;     // "library:name" from the corpus, or none
    std::string footprint;  // "library:name", or none
    std::string status;
    std::string column;
    std::map<std::string, std::string> some_pins;  // expected number → name
    std::size_t pin_count;
  };
  // The LM358 table is split after five rows, and the rest loses its caption; split_rest_headed is
  // copied before the headings are cleared, so only split_rest loses them too.
  PdfTableBlock split_first = one_package(kLm358), split_rest = one_package(kLm358);
  split_first.rows.resize(5);
  split_rest.rows.erase(split_rest.rows.begin(), split_rest.rows.begin() + 5);
  split_rest.caption.clear();
  PdfTableBlock split_rest_headed = split_rest;
  split_rest.headings.clear();
  split_rest_headed.caption = "Table 5-1. Pin Functions (continued)";
  auto continued = [&](const PdfTableBlock& rest) {
    // Pages 1 and 2 are indexed, so the call with 4 must give at least three pages; the filled
    // second page makes the table start low, and the third page carries the rest.
    std::vector<PdfPageSpec> pages = datasheet_with_table(split_first, 4);
    pages[1].text = filler_text(40);  // the table starts low and runs off the page
    pages[1].text_after.clear();
    pages[2] = PdfPageSpec{{}, {rest}, filler_text(3)};
    return pages;
  };
  // Three pages of filler with no table anywhere.
  std::vector<PdfPageSpec> no_table = {{filler_text(20), {}, {}}, {filler_text(30, 1), {}, {}}, {filler_text(30, 2), {}, {}}};

  // Each case names the column the pins must come from: NO. for the single-package tables, the
  // footprint's package for the three-package one, and BALL for the BGA.
  const std::vector<Case> cases = {
      {"one package", datasheet_with_table(one_package(kLm358)), "Amplifier_Operational:LM2904",
       "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm", "ok", "NO.", {{"2", "IN1\u2212"}, {"8", "V+"}}, 8},
      {"three packages, the footprint's is SOT-23-5", datasheet_with_table(three_packages()),
       "Amplifier_Operational:LMV321", "Package_TO_SOT_SMD:SOT-23-5", "ok", "SOT-23-5",
       {{"1", "IN+"}, {"4", "OUT"}, {"5", "V+"}}, 5},
      {"three packages, the footprint's is VSSOP-8 (NC on three pins)", datasheet_with_table(three_packages()), "",
       "Package_SO:VSSOP-8_3.0x3.0mm_P0.65mm", "ok", "VSSOP-8", {{"1", "NC"}, {"5", "NC"}, {"8", "NC"}, {"7", "V+"}},
       8},
      {"continued on the next page", continued(split_rest), "Amplifier_Operational:LM2904",
       "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm", "ok", "NO.", {{"5", "IN2+"}, {"8", "V+"}}, 8},
      {"continued under repeated headings", continued(split_rest_headed), "Amplifier_Operational:LM2904", "", "ok",
       "NO.", {{"1", "OUT1"}, {"7", "OUT2"}}, 8},
      {"BGA balls", datasheet_with_table(ball_table()), "", "", "ok", "BALL", {{"A1", "VIN"}, {"C2", "VOS"}}, 6},
      {"no pin table", no_table, "Amplifier_Operational:LM2904", "", "needs_better_pdf", "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh Chip with its own TempDir, so files from one case never reach the
    // next.
    Chip chip("PART1");
    write_datasheet_pdf(chip.dir / "PART1.pdf", c.pages);
    if (!c.symbol.empty())
      chip.write("PART1.kicad_sym", corpus_symbol(c.symbol.substr(0, c.symbol.find(':')), c.symbol.substr(c.symbol.find(':') + 1)));
    if (!c.footprint.empty())
      chip.write("PART1.kicad_mod", corpus_footprint(c.footprint.substr(0, c.footprint.find(':')),
                                                     c.footprint.substr(c.footprint.find(':') + 1)));
    // With no PDF given, the extraction picks the datasheet from the chip folder itself.
    PinExtraction run = datasheet::extract_pin_table(chip.dir, std::nullopt);
    EXPECT_EQ(run.status, c.status) << run.summary;
    // Cases that are not expected to be ok are checked on their status only.
    if (c.status != "ok") continue;
    ASSERT_TRUE(run.pinout);
    EXPECT_EQ(run.pinout->column, c.column);
    EXPECT_EQ(run.pinout->pins.size(), c.pin_count) << run.summary;
    auto pins = pins_of(run);
    // operator[] inserts an empty name for a number the run lacks, so a missing pin fails as a
    // mismatch against "".
    for (const auto& [number, name] : c.some_pins) EXPECT_EQ(pins[number], name) << "pin " << number;
  }
}

TEST(DatasheetPinTable, InvertedNamesAgreeWithTheSymbol) {
  // The corpus symbol names pin 1 ~{CS}; datasheets spell it every which way.
  struct Case {
    std::string spelling;
    bool overline;
  };
  // Four spellings are plain text, one has the overline flag on plain CS, and the last ends in a
  // combining overline U+0305; all must agree with ~{CS}.
  for (const Case& c : std::vector<Case>{{"/CS", false}, {"CS#", false}, {"nCS", false}, {"CS", true},
                                         {"CS\u0305", false}}) {
    SCOPED_TRACE(c.spelling);
    Chip chip("W25Q32JVSS");
    write_datasheet_pdf(chip.dir / "W25Q32JVSS.pdf", datasheet_with_table(flash_table(c.spelling, c.overline)));
    chip.write("W25Q32JVSS.kicad_sym", corpus_symbol("Memory_Flash", "W25Q32JVSS"));
    chip.write("W25Q32JVSS.kicad_mod", corpus_footprint("Package_SO", "SOIC-8_5.23x5.23mm_P1.27mm"));
    PinExtraction run = datasheet::extract_pin_table(chip.dir, std::nullopt);
    ASSERT_EQ(run.status, "ok") << run.summary;
    // The extraction is written into the folder before the cross-check, which reads it from there;
    // the datasheet axis is expected last among the axes.
    ASSERT_TRUE(datasheet::write_pin_extraction(chip.dir, run));
    auto check = crosscheck::cross_check_chip(chip.dir);
    ASSERT_FALSE(check.axes.empty());
    const auto& axis = check.axes.back();
    EXPECT_EQ(axis.name, "datasheet");
    EXPECT_EQ(axis.state, crosscheck::AxisState::Agree) << axis.detail;
  }
}

TEST(DatasheetPinTable, PinNameSpellings) {
  struct Case {
    std::string symbol, datasheet;
    bool agree;
  };
  // Any spelling of an inverted name matches ~{RESET}, even bare RESET, and per-letter overlines
  // match plain RESET. A supply alias matches only the same side, a lone "-" matches a name ending
  // in U+2212, and a name in parentheses or after a slash counts as an alternative; EN against
  // ENABLE does not.
  const std::vector<Case> cases = {
      {"~{RESET}", "RESET#", true}, {"~{RESET}", "/RESET", true},  {"~{RESET}", "nRESET", true},
      {"~{RESET}", "RESET", true},  {"RESET", "R\u0305E\u0305S\u0305E\u0305T\u0305", true},
      {"V-", "GND", true},          {"V+", "VCC", true},           {"V-", "VCC", false},
      {"-", "IN1\u2212", true},     {"+", "IN1\u2212", false},     {"~", "OUT1", true},
      {"IO2", "/WP (IO2)", true},   {"PA0", "PA0/WKUP", true},     {"SDA", "SCL", false},
      {"EN", "ENABLE", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(datasheet::pin_names_agree(c.symbol, c.datasheet), c.agree) << c.symbol << " vs " << c.datasheet;
}

TEST(DatasheetPinTable, SwappedPinsMakeTheCrossCheckDivergent) {
  auto swapped = kLm358;
  std::swap(swapped[1].second, swapped[2].second);  // the datasheet says 2 IN1+, 3 IN1-
  Chip chip("LM358DR");
  write_datasheet_pdf(chip.dir / "LM358DR.pdf", datasheet_with_table(one_package(swapped)));
  chip.write("LM358DR.kicad_sym", corpus_symbol("Amplifier_Operational", "LM2904"));
  chip.write("LM358DR.kicad_mod", corpus_footprint("Package_SO", "SOIC-8_3.9x4.9mm_P1.27mm"));
  PinExtraction run = datasheet::extract_pin_table(chip.dir, std::nullopt);
  ASSERT_EQ(run.status, "ok") << run.summary;  // every symbol pin has a row; the names are the cross-check's job
  ASSERT_TRUE(datasheet::write_pin_extraction(chip.dir, run));
  auto check = crosscheck::cross_check_chip(chip.dir);
  EXPECT_EQ(check.status, "divergent");
  const std::string line = crosscheck::check_verdict_line(check);
  // The line still counts 8 of 8 pins but marks them ✗, naming both pins with the symbol's signs
  // and the datasheet's names.
  EXPECT_NE(line.find("datasheet 8/8 pins ✗ (pins 2 (-) and 3 (+) are swapped against the datasheet (2 IN1+, 3 "
                      "IN1\u2212))"),
            std::string::npos)
      << line;
  // The summary carries the same swap sentence.
  EXPECT_NE(check.summary.find("pins 2 (-) and 3 (+) are swapped"), std::string::npos) << check.summary;
}

TEST(DatasheetPinTable, WhatTheExtractionCannotVouchFor) {
  {  // A symbol pin the table lacks: listed, and another PDF offered.
    // Dropping the last pair removes pin 8, V+, from the table.
    auto short_table = kLm358;
    short_table.pop_back();
    Chip chip("LM358DR");
    write_datasheet_pdf(chip.dir / "LM358DR.pdf", datasheet_with_table(one_package(short_table)));
    // A second PDF with the full table sits in the same folder and becomes the alternate
    // candidate.
    write_datasheet_pdf(chip.dir / "LM358DR-datasheet.pdf", datasheet_with_table(one_package(kLm358)));
    chip.write("LM358DR.kicad_sym", corpus_symbol("Amplifier_Operational", "LM2904"));
    // The short-table PDF is the one read by default, as the missing row for pin 8 shows.
    PinExtraction run = datasheet::extract_pin_table(chip.dir, std::nullopt);
    EXPECT_EQ(run.status, "needs_better_pdf");
    EXPECT_NE(run.summary.find("has no row for symbol pin 8"), std::string::npos) << run.summary;
    auto result = datasheet::extraction_result_json(run);
    EXPECT_EQ(result["hints"][0]["action"], "try_alternate_pdf");
    // The candidate is the full path string; passing that path explicitly makes the next call read
    // it instead.
    EXPECT_EQ(result["hints"][0]["candidates"][0], (chip.dir / "LM358DR-datasheet.pdf").string());
    // The other PDF, as the loop asks for it, is fine.
    EXPECT_EQ(datasheet::extract_pin_table(chip.dir, chip.dir / "LM358DR-datasheet.pdf").status, "ok");
  }
  // A PDF header followed by garbage, then an empty file: both must end as failed, with a summary
  // saying the file cannot be read.
  for (const std::string& bytes : {std::string("%PDF-1.7\n1 0 obj << /Type /Catalog >> garbage\n"), std::string()}) {
    Chip chip("BAD1");  // unreadable or empty: failed, never a crash
    chip.write("BAD1.pdf", bytes);
    PinExtraction run = datasheet::extract_pin_table(chip.dir, std::nullopt);
    EXPECT_EQ(run.status, "failed");
    EXPECT_NE(run.summary.find("cannot be read"), std::string::npos) << run.summary;
    // Writing succeeds even for a failed run: <mpn>-extraction.result.json records the status, and
    // no <mpn>-symbol.extracted.json appears.
    ASSERT_TRUE(datasheet::write_pin_extraction(chip.dir, run));
    auto result = read_json_value(chip.dir / "BAD1-extraction.result.json");
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["status"], "failed");
    EXPECT_FALSE(fs::exists(chip.dir / "BAD1-symbol.extracted.json"));
  }
}

}  // namespace
}  // namespace pw::test
