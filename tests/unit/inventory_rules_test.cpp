// Pure rules of the chip inventory: vendor prefixes and the footprint's
// pin-1 corner.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "inventory/footprint_pin1.h"
#include "inventory/vendor_prefix.h"

namespace pw {
namespace {

TEST(VendorPrefix, FirstRowWins) {
  struct Case {
    const char* mpn;
    std::optional<std::string> vendor;
  };
  const Case cases[] = {
      {"tps62840", "TI"},       {"TPS65987DDH", "TI"},  {"STM32F103", "ST"},     {"LMV321", "TI"},
      {"BMP280", "Bosch"},      {"SI2302", "Vishay"},   {"MAX3232", "ADI"},      {"nrf52840", "Nordic"},
      {"XYZ123", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vendor_from_prefix(c.mpn), c.vendor) << c.mpn;
}

std::string footprint(std::initializer_list<std::tuple<const char*, double, double>> pads) {
  std::string out = "(footprint \"X\" (layer \"F.Cu\")\n";
  for (const auto& [name, x, y] : pads)
    out += fmt::format("  (pad \"{}\" smd rect (at {} {}) (size 1 1) (layers \"F.Cu\"))\r\n", name, x, y);
  return out + ")\n";
}

TEST(FootprintPin1, CornerRelativeToPadCentre) {
  EXPECT_EQ(fp_pin1_corner(footprint({{"1", -1, -1}, {"2", 1, -1}, {"3", 1, 1}, {"4", -1, 1}})), "NW");
  EXPECT_EQ(fp_pin1_corner(footprint({{"1", 1, -1}, {"2", -1, 1}})), "NE");
  EXPECT_EQ(fp_pin1_corner(footprint({{"1", -1, 1}, {"2", 1, -1}})), "SW");
  EXPECT_EQ(fp_pin1_corner(footprint({{"1", 1, 1}, {"2", -1, -1}})), "SE");
  // On the vertical centre line: no corner.
  EXPECT_EQ(fp_pin1_corner(footprint({{"1", 0, -1}, {"2", -1, 1}, {"3", 1, 1}})), std::nullopt);
  EXPECT_EQ(fp_pin1_corner(footprint({{"2", 0, -1}, {"3", 1, 1}})), std::nullopt);  // no pad 1
  EXPECT_EQ(fp_pin1_corner(""), std::nullopt);
  // Rotated pads carry a third number; unparsable positions are skipped.
  EXPECT_EQ(fp_pin1_corner("(pad \"1\" smd rect (at -2 -2 90) (size 1 1))\n(pad \"2\" smd (at x y))\n"
                           "(pad \"3\" smd rect (at 2 2) (size 1 1))\n"),
            "NW");
}

}  // namespace
}  // namespace pw
