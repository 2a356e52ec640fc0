// The web addresses the sourcing ladder points at. Each site is named once
// here so the search URLs, the ladder text and the labels never disagree.
#pragma once

#include <string_view>

namespace pw {

// The maker's own wiki of published, vetted bundles: the first ladder step.
inline constexpr std::string_view kRuvoWikiHost = "wiki.ruvo.dev";

// Distributors and bundle sites, as the agent types them into the browser.
inline constexpr std::string_view kSnapMagicHost = "www.snapeda.com";
inline constexpr std::string_view kMouserHost = "www.mouser.com";
inline constexpr std::string_view kDigiKeyHost = "www.digikey.com";
inline constexpr std::string_view kArrowHost = "www.arrow.com";
inline constexpr std::string_view kComponentSearchEngineHost = "componentsearchengine.com";
inline constexpr std::string_view kUltraLibrarianHost = "www.ultralibrarian.com";
inline constexpr std::string_view kLcscHost = "www.lcsc.com";
inline constexpr std::string_view kJlcpcbHost = "jlcpcb.com";

// Stands for whichever manufacturer makes the part, where no one is meant.
inline constexpr std::string_view kManufacturerPlaceholderHost = "<mfr>.com";

// Manufacturers' registered domains, bare (no "www."): stage texts and
// labels name them this way.
namespace maker_domain {
inline constexpr std::string_view kStMicro = "st.com";
inline constexpr std::string_view kTexasInstruments = "ti.com";
inline constexpr std::string_view kNxp = "nxp.com";
inline constexpr std::string_view kMicrochip = "microchip.com";
inline constexpr std::string_view kEspressif = "espressif.com";
inline constexpr std::string_view kNordic = "nordicsemi.com";
inline constexpr std::string_view kRenesas = "renesas.com";
inline constexpr std::string_view kLattice = "latticesemi.com";
inline constexpr std::string_view kAnalogDevices = "analog.com";
inline constexpr std::string_view kDiodes = "diodes.com";
inline constexpr std::string_view kBoschSensortec = "bosch-sensortec.com";
inline constexpr std::string_view kJst = "jst-mfg.com";
inline constexpr std::string_view kGct = "gct.co";
inline constexpr std::string_view kHanRun = "hanrun.com";
inline constexpr std::string_view kWago = "wago.com";
inline constexpr std::string_view kAbracon = "abracon.com";
inline constexpr std::string_view kVishay = "vishay.com";
inline constexpr std::string_view kESwitch = "e-switch.com";
inline constexpr std::string_view kInfineon = "infineon.com";
inline constexpr std::string_view kOnsemi = "onsemi.com";
inline constexpr std::string_view kRohm = "rohm.com";
inline constexpr std::string_view kToshiba = "toshiba.semicon-storage.com";
inline constexpr std::string_view kSkyworks = "skyworksinc.com";
inline constexpr std::string_view kQorvo = "qorvo.com";
inline constexpr std::string_view kMicron = "micron.com";
inline constexpr std::string_view kSiliconLabs = "silabs.com";
inline constexpr std::string_view kWinbond = "winbond.com";
}  // namespace maker_domain

}  // namespace pw
