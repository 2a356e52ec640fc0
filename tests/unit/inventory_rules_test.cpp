// Pure rules of the chip inventory: the footprint's pin-1 corner.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "inventory/footprint_pin1.h"

namespace pw {
namespace {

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
