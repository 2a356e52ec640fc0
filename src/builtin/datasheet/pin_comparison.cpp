/*
 * Compares a symbol's pins with a datasheet pin table. Symbol pin numbers are visited in natural
 * order and looked up in the table. Numbers the table lacks count as the exposed pad or are
 * reported missing. Name mismatches are then paired into swaps where two pins' names cross, and
 * the rest are reported as renames.
 */
#include "builtin/datasheet/pin_comparison.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "builtin/datasheet/pin_names.h"

namespace pw::datasheet {

// Orders by the leading non-digit prefix and then by the number after it, so "A2" precedes "A10".
// Equal pairs such as "01" and "1" fall back to plain string order.
bool pin_number_less(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    std::size_t letters = 0;
    while (letters < s.size() && !(s[letters] >= '0' && s[letters] <= '9')) ++letters;
    std::string prefix = s.substr(0, letters);
    // strtol reads from the first digit, and a name with no digit gets -1.
    long number = letters < s.size() ? std::strtol(s.c_str() + letters, nullptr, 10) : -1;
    return std::make_pair(prefix, number);
  };
  auto sa = split(a), sb = split(b);
  if (sa != sb) return sa < sb;
  return a < b;
}

PinComparison compare_pins(const std::map<std::string, std::string>& symbol_pins, const std::vector<TablePin>& table) {
  PinComparison out;
  std::map<std::string, std::string> by_number;
  const TablePin* exposed = nullptr;
  std::size_t package_pins = 0;
  for (const auto& t : table) {
    // emplace keeps the first row for a repeated number.
    by_number.emplace(t.number, t.name);
    // Only the first exposed-pad row is kept, and package_pins counts every other row.
    if (t.exposed_pad) exposed = exposed ? exposed : &t;
    else ++package_pins;
  }
  std::vector<std::string> numbers;
  for (const auto& [number, name] : symbol_pins) numbers.push_back(number);
  std::sort(numbers.begin(), numbers.end(), pin_number_less);

  std::vector<NameMismatch> mismatches;
  for (const auto& number : numbers) {
    const std::string& name = symbol_pins.at(number);
    auto it = by_number.find(number);
    if (it == by_number.end()) {
      // With 8 package pins plus an exposed pad, a symbol pin "9" or one named like a pad counts
      // as compared instead of missing.
      bool is_pad = exposed && (is_exposed_pad_name(name) || number == std::to_string(package_pins + 1));
      if (is_pad) ++out.compared;
      else out.missing.push_back(number);
      continue;
    }
    ++out.compared;
    if (!pin_names_agree(name, it->second)) mismatches.push_back({number, name, it->second});
  }
  std::vector<bool> paired(mismatches.size(), false);
  // Greedy pairing: each unpaired mismatch takes the first later unpaired one whose names cross
  // both ways, and a mismatch left unpaired becomes a rename.
  for (std::size_t i = 0; i < mismatches.size(); ++i) {
    if (paired[i]) continue;
    for (std::size_t j = i + 1; j < mismatches.size(); ++j) {
      if (paired[j]) continue;
      const auto &a = mismatches[i], &b = mismatches[j];
      if (pin_names_agree(a.symbol_name, b.datasheet_name) && pin_names_agree(b.symbol_name, a.datasheet_name)) {
        out.swapped.push_back({a, b});
        paired[i] = paired[j] = true;
        break;
      }
    }
    if (!paired[i]) out.renamed.push_back(mismatches[i]);
  }
  return out;
}

std::string describe_swap(const SwappedPins& s) {
  return fmt::format("pins {} ({}) and {} ({}) are swapped against the datasheet ({} {}, {} {})", s.a.number,
                     s.a.symbol_name, s.b.number, s.b.symbol_name, s.a.number, s.a.datasheet_name, s.b.number,
                     s.b.datasheet_name);
}

std::string describe_rename(const NameMismatch& m) {
  return fmt::format("pin {} is {} in the symbol but {} in the datasheet", m.number, m.symbol_name, m.datasheet_name);
}

}  // namespace pw::datasheet
