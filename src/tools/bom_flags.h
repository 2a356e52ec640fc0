// The BOM attributes an EAGLE library carries (manufacturer, MPN and the
// distributor part numbers), drawn from what the chip directory already
// knows: distributor data first, then the chip record, then the datasheet
// extraction. The library build of the viewer and of delivery share them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json_text.h"

namespace pw::tools {

struct BomSources {
  Json stock = Json::object();      // stock.json
  Json info = Json::object();       // info.json
  Json extracted = Json::object();  // <MPN>-symbol.extracted.json
};

// The three files of the chip directory; one that is missing or not JSON
// counts as empty.
BomSources read_bom_sources(const std::filesystem::path& chip_dir, const std::string& mpn);

// --mfr, --mpn, --mouser, --digikey, --lcsc in that order, each followed by
// its value and left out when nothing is known; --mpn falls back to the
// chip's MPN and is always there. Only non-empty strings count as values.
std::vector<std::string> bom_flags(const BomSources& sources, const std::string& mpn);

}  // namespace pw::tools
