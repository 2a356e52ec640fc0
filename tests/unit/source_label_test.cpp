/*
 * Table test of source_label, which turns a source name and a manufacturer into a display label. A
 * manufacturer-type source shows the maker's name plus a site when a name fragment matches,
 * "(direct)" when none does, or "manufacturer (site unrecorded)" with no maker given. Every other
 * source maps to a fixed display name that ignores the manufacturer, and unknown names come back
 * lower-cased.
 */
#include <gtest/gtest.h>

#include "sourcing/source_label.h"

namespace pw {
namespace {

TEST(SourceLabel, Labels) {
  struct Case {
    const char* source;
    const char* manufacturer;
    const char* label;
  };
  // Fragments are tried in table order, so the first one found wins when a maker's name holds two,
  // and a short fragment that is easy to hit by accident is tried last.
  const Case cases[] = {
      {"manufacturer", "Maxim Integrated", "Maxim Integrated (analog.com)"},
      {"vendor", "", "manufacturer (site unrecorded)"},
      {"MFR", "Acme Widgets", "Acme Widgets (direct)"},
      {"manufacturer", "Texas Instruments", "Texas Instruments (ti.com)"},
      {"manufacturer", "TI Inc", "TI Inc (ti.com)"},  // the weak "ti " fragment, tried last
      {"manufacturer", "Cypress Semiconductor", "Cypress Semiconductor (infineon.com)"},
      {"manufacturer", "Micron / Microchip", "Micron / Microchip (microchip.com)"},  // first fragment wins
      {"Mouser", "Texas Instruments", "Mouser"},
      {"SnapMagic", "", "SnapEDA"},
      {"snapeda", "", "SnapEDA"},
      {"UL", "", "Ultra Librarian"},
      {"cse_ul", "", "Component Search Engine"},
      {"SamacSys", "", "Component Search Engine"},
      {"kicad_community", "", "KiCad standard library"},
      {"lcsc", "", "LCSC"},
      {"arrow", "", "Arrow"},
      {"DigiKey", "", "DigiKey"},
      {"ruvo-wiki", "", "Ruvo Wiki"},
      {"Some Blog", "", "some blog"},
  };
  for (const auto& c : cases) EXPECT_EQ(source_label(c.source, c.manufacturer), c.label) << c.source;
}

}  // namespace
}  // namespace pw
