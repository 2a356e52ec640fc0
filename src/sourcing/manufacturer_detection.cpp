#include "sourcing/manufacturer_detection.h"

#include <array>

#include <fmt/format.h>

#include "core/text.h"
#include "sourcing/web_domains.h"

namespace pw {

namespace {

struct Maker {
  std::string_view name;
  std::string_view short_name;  // what a card shows for the maker
  std::string_view domain;      // bare; the site is served under "www."
  std::string_view path;        // `%MPN%` stands for the encoded MPN
};

constexpr Maker kSt{"STMicroelectronics", "ST", maker_domain::kStMicro, "/en/search.html#q=%MPN%-t=products-page=1"};
constexpr Maker kEspressif{"Espressif", "Espressif", maker_domain::kEspressif, "/en/search?keys=%MPN%"};
constexpr Maker kNordic{"Nordic Semi", "Nordic", maker_domain::kNordic, "/Search?Keyword=%MPN%"};
constexpr Maker kMicrochip{"Microchip", "Microchip", maker_domain::kMicrochip, "/en-us/search?searchQuery=%MPN%"};
constexpr Maker kRenesas{"Renesas", "Renesas", maker_domain::kRenesas, "/us/en/search?keywords=%MPN%"};
constexpr Maker kNxp{"NXP", "NXP", maker_domain::kNxp, "/search?q=%MPN%"};
constexpr Maker kLattice{"Lattice", "Lattice", maker_domain::kLattice, "/Search?searchTerm=%MPN%"};
constexpr Maker kTi{"Texas Instruments", "TI", maker_domain::kTexasInstruments, "/product/%MPN%"};
constexpr Maker kAdi{"Analog Devices", "ADI", maker_domain::kAnalogDevices, "/en/search.html?q=%MPN%"};
constexpr Maker kDiodes{"Diodes Inc.", "Diodes", maker_domain::kDiodes, "/search/?q=%MPN%"};
constexpr Maker kBosch{"Bosch Sensortec", "Bosch", maker_domain::kBoschSensortec, "/search.html?q=%MPN%"};
constexpr Maker kJst{"JST", "JST", maker_domain::kJst, "/search/?q=%MPN%"};
constexpr Maker kGct{"GCT", "GCT", maker_domain::kGct, "/search?q=%MPN%"};
constexpr Maker kHanRun{"HanRun", "HanRun", maker_domain::kHanRun, "/"};  // no site search: the home page
constexpr Maker kWago{"WAGO", "WAGO", maker_domain::kWago, "/global/search?text=%MPN%"};
constexpr Maker kAbracon{"Abracon", "Abracon", maker_domain::kAbracon, "/search?searchQuery=%MPN%"};
constexpr Maker kVishay{"Vishay", "Vishay", maker_domain::kVishay, "/search/?q=%MPN%"};
constexpr Maker kSiliconLabs{"Silicon Labs", "SiLabs", maker_domain::kSiliconLabs, "/search?q=%MPN%"};
constexpr Maker kESwitch{"E-Switch", "E-Switch", maker_domain::kESwitch, "/?s=%MPN%"};

struct PrefixRow {
  std::string_view prefix;  // upper case, compared with the upper-cased MPN
  const Maker* maker;
};

// Searched top to bottom, first match wins, so order settles overlaps: "LM"
// takes LMV parts too, the Bosch "BM?" rows must come before JST's "BM", and
// Silicon Labs' families (Si70xx sensors, Si53xx clocks …) before Vishay's
// "SI", which the MOSFETs of its Siliconix line start with.
constexpr std::array<PrefixRow, 80> kPrefixes = {{
    {"STM", &kSt},        {"LSM", &kSt},        {"VL5", &kSt},        {"USBLC", &kSt},
    {"ESP32", &kEspressif},
    {"NRF", &kNordic},
    {"ATSAM", &kMicrochip}, {"ATME", &kMicrochip}, {"ATTI", &kMicrochip}, {"PIC", &kMicrochip},
    {"MCP", &kMicrochip},
    {"R7FA", &kRenesas},  {"DA14", &kRenesas},
    {"LPC", &kNxp},       {"MCXN", &kNxp},      {"PCA9", &kNxp},
    {"ICE40", &kLattice},
    {"TPS", &kTi},        {"ADS", &kTi},        {"INA", &kTi},        {"DRV", &kTi},
    {"MCF", &kTi},        {"BQ", &kTi},         {"MSP", &kTi},        {"LM", &kTi},
    {"LMV", &kTi},
    {"AD7", &kAdi},       {"AD8", &kAdi},       {"LTC", &kAdi},       {"MAX", &kAdi},
    {"AP21", &kDiodes},   {"AP22", &kDiodes},   {"DMG", &kDiodes},    {"DMP", &kDiodes},
    {"DMN", &kDiodes},
    {"BME", &kBosch},     {"BMI", &kBosch},     {"BMP", &kBosch},     {"BMA", &kBosch},
    {"BMG", &kBosch},
    {"PHR-", &kJst},      {"XHP-", &kJst},      {"ZHR-", &kJst},      {"SHR-", &kJst},
    {"EHR-", &kJst},      {"VHR-", &kJst},      {"PAP-", &kJst},      {"NHR-", &kJst},
    {"GHR-", &kJst},      {"S2B-", &kJst},      {"S3B-", &kJst},      {"S4B-", &kJst},
    {"B2B-", &kJst},      {"B3B-", &kJst},      {"B4B-", &kJst},      {"SM", &kJst},
    {"BM", &kJst},
    {"USB4", &kGct},      {"USB3", &kGct},
    {"HR9", &kHanRun},
    {"WAGO", &kWago},
    {"ABM8", &kAbracon},  {"ABM3", &kAbracon},
    {"CRCW", &kVishay},   {"VS", &kVishay},     {"VLM", &kVishay},    {"WSL", &kVishay},
    {"SI70", &kSiliconLabs}, {"SI113", &kSiliconLabs}, {"SI114", &kSiliconLabs}, {"SI53", &kSiliconLabs},
    {"SI86", &kSiliconLabs}, {"SI446", &kSiliconLabs}, {"EFM8", &kSiliconLabs}, {"EFM32", &kSiliconLabs},
    {"EFR32", &kSiliconLabs}, {"CP210", &kSiliconLabs},
    {"SI", &kVishay},
    {"TL3", &kESwitch},
}};

const Maker* maker_of(std::string_view mpn) {
  const std::string upper = ascii_upper(mpn);
  for (const PrefixRow& row : kPrefixes)
    if (std::string_view(upper).starts_with(row.prefix)) return row.maker;
  return nullptr;
}

}  // namespace

std::optional<DetectedManufacturer> detect_manufacturer(std::string_view mpn) {
  const Maker* maker = maker_of(mpn);
  if (!maker) return std::nullopt;
  // The MPN goes into the URL as given, not upper-cased: some sites match case.
  std::string path = replace_all(maker->path, "%MPN%", percent_encode(mpn));
  return DetectedManufacturer{fmt::format("https://www.{}{}", maker->domain, path), std::string(maker->name)};
}

std::optional<std::string_view> maker_short_name(std::string_view mpn) {
  const Maker* maker = maker_of(mpn);
  if (!maker) return std::nullopt;
  return maker->short_name;
}

}  // namespace pw
