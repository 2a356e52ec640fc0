/*
 * Guesses a short vendor name from the start of an MPN by matching its upper-cased form against a
 * fixed, ordered prefix table; an MPN that matches no prefix gets nullopt.
 */
#include "inventory/vendor_prefix.h"

#include <utility>

#include "core/text.h"

namespace pw {

std::optional<std::string> vendor_from_prefix(std::string_view mpn) {
  // Order matters: the first matching prefix wins (TPS65987 before TPS).
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"TPS65987", "TI"}, {"MCXN", "NXP"},     {"ESP32", "Espressif"}, {"ICE40", "Lattice"}, {"R7FA", "Renesas"},
      {"DA14", "Renesas"}, {"ATSAM", "Microchip"}, {"ATME", "Microchip"}, {"ATTI", "Microchip"}, {"VL5", "ST"},
      {"STM", "ST"},      {"LSM", "ST"},      {"BME", "Bosch"},       {"BMI", "Bosch"},     {"BMP", "Bosch"},
      {"PCA9", "NXP"},    {"LPC", "NXP"},     {"AD7", "ADI"},         {"AD8", "ADI"},       {"LTC", "ADI"},
      {"MAX", "ADI"},     {"DMG", "Diodes"},  {"DMP", "Diodes"},      {"DMN", "Diodes"},    {"WAGO", "WAGO"},
      {"NRF", "Nordic"},  {"TPS", "TI"},      {"ADS", "TI"},          {"INA", "TI"},        {"LM", "TI"},
      {"DRV", "TI"},      {"MCF", "TI"},      {"BQ", "TI"},           {"MSP", "TI"},        {"VS", "Vishay"},
      {"SI", "Vishay"},   {"CRCW", "Vishay"},
  };
  // Upper-cased first, so "stm32f4" matches "STM"; the prefixes themselves are all upper case.
  std::string upper = ascii_upper(mpn);
  for (const auto& [prefix, vendor] : kPrefixes)
    if (upper.rfind(prefix, 0) == 0) return std::string(vendor);
  return std::nullopt;
}

}  // namespace pw
