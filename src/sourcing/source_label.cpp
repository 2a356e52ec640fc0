/*
 * Turns a stored source name into the dashboard's wording for a file's origin. A name whose kind
 * is Manufacturer is described through the maker's name. That name is matched by lower-case
 * fragments against a table of web domains. Any other name uses its display label, and a name
 * without a label comes back lower-cased.
 */
#include "sourcing/source_label.h"

#include <array>

#include <fmt/format.h>

#include "core/text.h"
#include "sourcing/source.h"
#include "sourcing/web_domains.h"

namespace pw {

namespace {

struct Fragment {
  std::string_view text;    // looked for in the lower-cased manufacturer name
  std::string_view domain;
};

// First hit wins; "ti " is last because it is the weakest test.
constexpr std::array<Fragment, 27> kFragments = {{
    {"texas instr", maker_domain::kTexasInstruments},
    {"analog dev", maker_domain::kAnalogDevices},
    {"stmicro", maker_domain::kStMicro},
    {"nxp", maker_domain::kNxp},
    {"microchip", maker_domain::kMicrochip},
    {"infineon", maker_domain::kInfineon},
    {"on semi", maker_domain::kOnsemi},
    {"onsemi", maker_domain::kOnsemi},
    {"nordic", maker_domain::kNordic},
    {"espressif", maker_domain::kEspressif},
    {"renesas", maker_domain::kRenesas},
    {"diodes inc", maker_domain::kDiodes},
    {"vishay", maker_domain::kVishay},
    {"bosch", maker_domain::kBoschSensortec},
    {"maxim", maker_domain::kAnalogDevices},   // Maxim is part of Analog Devices
    {"dialog", maker_domain::kRenesas},        // Dialog is part of Renesas
    {"rohm", maker_domain::kRohm},
    {"toshiba", maker_domain::kToshiba},
    {"skyworks", maker_domain::kSkyworks},
    {"qorvo", maker_domain::kQorvo},
    {"micron", maker_domain::kMicron},
    {"cypress", maker_domain::kInfineon},      // Cypress is part of Infineon
    {"silicon lab", maker_domain::kSiliconLabs},
    {"silabs", maker_domain::kSiliconLabs},
    {"lattice", maker_domain::kLattice},
    {"winbond", maker_domain::kWinbond},
    {"ti ", maker_domain::kTexasInstruments},
}};

// Substring matching on the lower-cased name lets "Texas Instruments Inc." or "NXP USA" hit. The
// name keeps its own spelling in the result.
std::string manufacturer_label(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const Fragment& f : kFragments)
    if (contains(lower, f.text)) return fmt::format("{} ({})", name, f.domain);
  // An empty name matches no fragment and ends here.
  if (name.empty()) return "manufacturer (site unrecorded)";
  return fmt::format("{} (direct)", name);
}

}  // namespace

std::string source_label(std::string_view source, std::string_view manufacturer) {
  // Every manufacturer spelling ("manufacturer", "mfr", "vendor") takes the maker route, whatever
  // the maker name holds.
  if (lookup_source(source).kind == SourceKind::Manufacturer) return manufacturer_label(manufacturer);
  if (auto name = source_display_name(source)) return std::string(*name);
  // Unknown names, and known ones without a label such as "wiki" or "cseul", come back
  // lower-cased.
  return ascii_lower(source);
}

}  // namespace pw
