// A symbol's pins against a datasheet's pin table, by number: which symbol
// pins the table lacks, which carry another name there, and which of those
// are two pins swapped — the fault that costs a board spin.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "builtin/datasheet/pin_table.h"

namespace pw::datasheet {

struct NameMismatch {
  std::string number, symbol_name, datasheet_name;
};

struct SwappedPins {
  NameMismatch a, b;  // a's symbol name is b's datasheet name and the other way round
};

struct PinComparison {
  std::size_t compared = 0;           // symbol pins found in the table
  std::vector<std::string> missing;   // symbol pin numbers the table lacks, in pin order
  std::vector<SwappedPins> swapped;
  std::vector<NameMismatch> renamed;  // other name disagreements
  bool agrees() const { return missing.empty() && swapped.empty() && renamed.empty(); }
};

// `symbol_pins`: number → name. A symbol pin the table lacks by number is
// the exposed pad when it is named like one (or numbered one past the
// package's pins) and the table has an exposed pad.
PinComparison compare_pins(const std::map<std::string, std::string>& symbol_pins, const std::vector<TablePin>& table);

// "pins 2 (-) and 3 (+) are swapped against the datasheet (2 IN1+, 3 IN1-)"
std::string describe_swap(const SwappedPins& s);
std::string describe_rename(const NameMismatch& m);

// Pin numbers in the order a reader expects (2 before 10, A2 before A10).
bool pin_number_less(const std::string& a, const std::string& b);

}  // namespace pw::datasheet
