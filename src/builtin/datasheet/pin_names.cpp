#include "builtin/datasheet/pin_names.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/text.h"

namespace pw::datasheet {

namespace {

bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Typographic signs and marks read as ASCII (or dropped, for the combining
// overline some datasheets put over inverted names).
std::string plain_signs(std::string_view name) {
  std::string s(name);
  static const std::array<std::pair<std::string_view, std::string_view>, 6> kSigns = {{
      {"\u2212", "-"},  // minus sign
      {"\u2013", "-"},  // en dash
      {"\u2010", "-"},  // hyphen
      {"\u0305", ""},   // combining overline
      {"\u203E", ""},   // overline
      {"\u00A0", " "},  // no-break space
  }};
  for (const auto& [from, to] : kSigns) s = replace_all(s, from, to);
  return s;
}

// The supply rails under their usual names: a symbol's "V-" is the
// datasheet's "GND" on a single-supply part.
int rail_of(const std::string& key) {
  static const std::array<std::string_view, 7> kPositive = {"VCC", "VDD", "V+", "VS+", "+VS", "VS", "VPOS"};
  static const std::array<std::string_view, 8> kNegative = {"GND", "VSS", "V-", "VEE", "VS-", "-VS", "VNEG", "0V"};
  if (std::find(kPositive.begin(), kPositive.end(), key) != kPositive.end()) return 1;
  if (std::find(kNegative.begin(), kNegative.end(), key) != kNegative.end()) return -1;
  return 0;
}

std::vector<std::string> alternatives(const std::string& key) {
  std::vector<std::string> out;
  std::string part;
  for (char c : key) {
    if (c == '/' || c == ',' || c == '(' || c == ')') {
      if (!part.empty()) out.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) out.push_back(part);
  return out;
}

bool one_sign(const std::string& key, char sign) { return key.size() == 1 && key[0] == sign; }

}  // namespace

std::string pin_name_key(std::string_view raw) {
  std::string name = plain_signs(trim(raw));
  // KiCad's markup: ~{RESET} (and its empty name "~").
  if (name == "~") return "";
  name = replace_all(replace_all(name, "~{", ""), "}", "");
  if (name.size() > 1 && (name[0] == '~' || name[0] == '/' || name[0] == '!')) name.erase(0, 1);
  if (name.size() > 1 && (name.back() == '#' || name.back() == '*')) name.pop_back();
  // nRESET: a lower-case n before an upper-case name.
  if (name.size() > 2 && name[0] == 'n' && is_upper_or_digit(name[1]) && is_upper_or_digit(name[2])) name.erase(0, 1);
  std::string key;
  for (char c : ascii_upper(name))
    if (c != ' ' && c != '_' && c != '\t') key += c;
  return key;
}

bool pin_names_agree(std::string_view symbol_name, std::string_view datasheet_name) {
  const std::string a = pin_name_key(symbol_name), b = pin_name_key(datasheet_name);
  if (a.empty() || b.empty() || a == b) return true;
  int ra = rail_of(a), rb = rail_of(b);
  if (ra != 0 && ra == rb) return true;
  // An input named only by its sign agrees with the name that carries that
  // sign and not the other.
  for (char sign : {'+', '-'}) {
    char other = sign == '+' ? '-' : '+';
    if (one_sign(a, sign)) return b.find(sign) != std::string::npos && b.find(other) == std::string::npos;
    if (one_sign(b, sign)) return a.find(sign) != std::string::npos && a.find(other) == std::string::npos;
  }
  // PA0/ADC0 is PA0, and /WP (IO2) is IO2.
  auto xa = alternatives(a), xb = alternatives(b);
  for (const auto& x : xa)
    if (std::find(xb.begin(), xb.end(), x) != xb.end()) return true;
  return false;
}

bool is_no_connect_name(std::string_view name) {
  const std::string key = pin_name_key(name);
  return key == "NC" || key == "DNC" || key == "N/C" || key == "NOCONNECT" || key == "DONOTCONNECT";
}

bool is_exposed_pad_name(std::string_view name) {
  const std::string key = pin_name_key(name);
  return key == "EP" || key == "EPAD" || key == "PAD" || key == "THERMALPAD" || key == "EXPOSEDPAD" ||
         key == "POWERPAD" || key == "EXPOSEDTHERMALPAD" || key == "DAP";
}

}  // namespace pw::datasheet
