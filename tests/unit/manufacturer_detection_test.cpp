/*
 * Tests that detect_manufacturer maps a part number (MPN) to a maker's name and a URL on that
 * maker's site, and that maker_short_name gives that maker's abbreviation. Each test walks a table
 * of cases and adds the MPN to every failure message, so a failing row is named. The tables show
 * that letter case is ignored when matching. Where prefixes overlap, the first matching row of the
 * detection table decides. The MPN is placed in the URL percent-encoded and in the case it was
 * given.
 */
#include <gtest/gtest.h>

#include "sourcing/manufacturer_detection.h"

namespace pw {
namespace {

// One row per maker checks both the name and the whole URL. The TI row shows a lowercase MPN
// copied unchanged into the URL. HanRun's URL carries no MPN at all.
TEST(ManufacturerDetection, OneMpnPerMaker) {
  struct Case {
    const char* mpn;
    const char* name;
    const char* url;
  };
  const Case cases[] = {
      {"STM32F103C8T6", "STMicroelectronics", "https://www.st.com/en/search.html#q=STM32F103C8T6-t=products-page=1"},
      {"ESP32-C3-MINI-1", "Espressif", "https://www.espressif.com/en/search?keys=ESP32-C3-MINI-1"},
      {"nRF52840", "Nordic Semi", "https://www.nordicsemi.com/Search?Keyword=nRF52840"},
      {"ATSAMD21G18A", "Microchip", "https://www.microchip.com/en-us/search?searchQuery=ATSAMD21G18A"},
      {"DA14531", "Renesas", "https://www.renesas.com/us/en/search?keywords=DA14531"},
      {"PCA9685", "NXP", "https://www.nxp.com/search?q=PCA9685"},
      {"ICE40UP5K", "Lattice", "https://www.latticesemi.com/Search?searchTerm=ICE40UP5K"},
      {"tps62840ybgr", "Texas Instruments", "https://www.ti.com/product/tps62840ybgr"},  // case kept
      {"MAX17048", "Analog Devices", "https://www.analog.com/en/search.html?q=MAX17048"},
      {"DMG2305UX", "Diodes Inc.", "https://www.diodes.com/search/?q=DMG2305UX"},
      {"BMP280", "Bosch Sensortec", "https://www.bosch-sensortec.com/search.html?q=BMP280"},
      {"PHR-2", "JST", "https://www.jst-mfg.com/search/?q=PHR-2"},
      {"USB4105-GF-A", "GCT", "https://www.gct.co/search?q=USB4105-GF-A"},
      {"HR911105A", "HanRun", "https://www.hanrun.com/"},
      {"WAGO-221-413", "WAGO", "https://www.wago.com/global/search?text=WAGO-221-413"},
      {"ABM8-16.000MHZ-B2-T", "Abracon", "https://www.abracon.com/search?searchQuery=ABM8-16.000MHZ-B2-T"},
      {"CRCW060310K0FKEA", "Vishay", "https://www.vishay.com/search/?q=CRCW060310K0FKEA"},
      {"TL3301AF160QG", "E-Switch", "https://www.e-switch.com/?s=TL3301AF160QG"},
  };
  for (const auto& c : cases) {
    auto got = detect_manufacturer(c.mpn);
    // ASSERT ends the whole test on the first unmatched MPN. That matters because the next two
    // lines dereference got, and later rows then go unchecked.
    ASSERT_TRUE(got) << c.mpn;
    EXPECT_EQ(got->name, c.name) << c.mpn;
    EXPECT_EQ(got->url, c.url) << c.mpn;
  }
}

// The expected makers show which prefix comes first in the table. For example, Silicon Labs'
// longer "SI7", "SI5", "SI8" and "SI4463" forms are caught before Vishay's bare "SI", so SI7021
// goes to Silicon Labs but SI7461DP goes to Vishay. The lowercase rows check that the same order
// holds regardless of case.
TEST(ManufacturerDetection, OverlappingPrefixesFollowTableOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"LMV321", "Texas Instruments"},  // decided by "LM"
      {"lm358", "Texas Instruments"},
      {"SM712", "JST"},
      {"BMP280", "Bosch Sensortec"},    // Bosch rows come before JST's "BM"
      {"bme280", "Bosch Sensortec"},
      {"BM04B-SRSS-TB", "JST"},
      {"VLM3SP", "Vishay"},             // "VL5" is ST, other VL.. falls to Vishay
      {"VL53L0X", "STMicroelectronics"},
      {"SI7021-A20-GM1R", "Silicon Labs"},  // Silicon Labs' longer prefixes come before Vishay's "SI"
      {"si5351a-b-gt", "Silicon Labs"},
      {"SI8641BB-B-IS1", "Silicon Labs"},
      {"SI4463-C2A-GM", "Silicon Labs"},
      {"CP2102N-A02-GQFN28", "Silicon Labs"},
      {"EFR32MG24B210F1536IM48", "Silicon Labs"},
      {"SI2302CDS-T1-GE3", "Vishay"},
      {"SI4410DY", "Vishay"},
      {"SI7461DP-T1-GE3", "Vishay"},
  };
  for (const auto& [mpn, name] : cases) {
    auto got = detect_manufacturer(mpn);
    ASSERT_TRUE(got) << mpn;
    EXPECT_EQ(got->name, name) << mpn;
  }
}

// The card's short name comes from the same row as the maker's page.
TEST(ManufacturerDetection, ShortNamesComeFromTheSameTable) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"tps62840", "TI"},       {"TPS65987DDH", "TI"},  {"STM32F103", "ST"},    {"LMV321", "TI"},
      {"BMP280", "Bosch"},      {"BME280", "Bosch"},    {"SI2302", "Vishay"},   {"CRCW060310K0FKEA", "Vishay"},
      {"SI7021", "SiLabs"},
      {"MAX3232", "ADI"},       {"nrf52840", "Nordic"}, {"PHR-2", "JST"},       {"XYZ123", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [mpn, short_name] : cases) {
    EXPECT_EQ(maker_short_name(mpn), short_name) << mpn;
    // Ties the two lookups together: a short name exists exactly when detection succeeds. So
    // "XYZ123" and "" get neither.
    EXPECT_EQ(detect_manufacturer(mpn).has_value(), short_name.has_value()) << mpn;
  }
}

// "T" is a single letter of TI's MPNs and still matches no row, so a prefix has to be matched in
// full.
TEST(ManufacturerDetection, UnknownPrefixGivesNothing) {
  for (const char* mpn : {"ABC123", "", "T", "XHP2"}) EXPECT_FALSE(detect_manufacturer(mpn)) << mpn;
}

TEST(ManufacturerDetection, MpnIsPercentEncodedInTheUrl) {
  // '/' becomes %2F and '#' becomes %23, so neither can end the path or start a fragment.
  EXPECT_EQ(detect_manufacturer("TPS/63#1")->url, "https://www.ti.com/product/TPS%2F63%231");
  // A blank becomes %20, and µ is encoded as its two UTF-8 bytes, %C2%B5.
  EXPECT_EQ(detect_manufacturer("LM 358 µ")->url, "https://www.ti.com/product/LM%20358%20%C2%B5");
  // Letters, digits, '.', '_' and '~' pass through unencoded.
  EXPECT_EQ(detect_manufacturer("LM358.A_B~C")->url, "https://www.ti.com/product/LM358.A_B~C");
}

}  // namespace
}  // namespace pw
