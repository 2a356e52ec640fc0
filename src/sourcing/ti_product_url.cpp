/*
 * Derives a Texas Instruments base part number from an orderable MPN by trimming characters off
 * its end, and builds the product-page URL at the CAD section from that base.
 */
#include "sourcing/ti_product_url.h"

#include <fmt/format.h>

#include "sourcing/web_domains.h"

namespace pw {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string ti_base_part(std::string_view mpn) {
  std::string_view s = mpn;
  while (!s.empty() && (s.back() == 'R' || s.back() == 'T')) s.remove_suffix(1);
  std::size_t end = s.size();
  while (end > 0 && is_digit(s[end - 1])) --end;
  std::size_t letters_start = end;
  while (letters_start > 0 && is_letter(s[letters_start - 1])) --letters_start;
  bool has_letters = letters_start < end;
  // Trailing digits and then letters are dropped only when a digit comes right before those
  // letters. TPS62840YBGR loses the R and then YBG, which gives TPS62840. LP5907MFX-3.3 ends in
  // "3" after a ".", so no letters are found, has_letters is false and the MPN comes back whole.
  if (has_letters && letters_start > 0 && is_digit(s[letters_start - 1])) return std::string(s.substr(0, letters_start));
  return std::string(s);
}

std::string ti_product_url(std::string_view mpn) {
  return fmt::format("https://www.{}/product/{}#cad-cae-symbols", maker_domain::kTexasInstruments, ti_base_part(mpn));
}

}  // namespace pw
