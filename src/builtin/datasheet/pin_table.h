// Finding the pin tables of a datasheet in its words: a heading row that
// names the pin number column(s) and the name column, then the rows under
// it — one number column per package when the table covers several, ball
// ids for BGAs, tables that go on over the next page, several numbers on one
// row, NC pins and the exposed pad.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "builtin/datasheet/pdf_words.h"

namespace pw::datasheet {

struct TablePin {
  std::string number;  // "1", "A1", or "EP" for an exposed pad without a number
  std::string name;    // as the datasheet spells it
  std::string type;    // the table's type column ("I", "O", "PWR" …), empty when it has none
  bool exposed_pad = false;
};

// One number column of one table: the pinout of one package.
struct Pinout {
  std::string column;   // its heading: "NO.", "SOIC-8", "BALL"
  std::string caption;  // the line above the table ("Pin Functions — DBV package")
  std::uint32_t page = 0;  // where the table starts, from 1
  std::vector<TablePin> pins;
};

std::vector<Pinout> find_pinouts(const PdfWords& pdf);

// What the chip's own files say about which pinout is theirs.
struct PinoutWanted {
  std::string footprint_name;  // "SOIC-8_3.9x4.9mm_P1.27mm", empty when unknown
  std::size_t footprint_pins = 0;  // numbered pads, the exposed pad not counted
  std::map<std::string, std::string> symbol_pins;  // number → name
};

// The pinout the chip's footprint names (its package and pin count), then
// the one that covers the symbol best. None when there is no pinout.
std::optional<std::size_t> choose_pinout(const std::vector<Pinout>& pinouts, const PinoutWanted& wanted);

}  // namespace pw::datasheet
