// The four-file presence check behind `list` and `status`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw {

struct ChipStatus {
  std::string mpn;
  bool step = false;
  bool kicad_mod = false;
  bool kicad_sym = false;
  bool pdf = false;
};

// Which of <MPN>.step, .kicad_mod, .kicad_sym and .pdf exist; a chip without
// a directory has none. Never fails.
ChipStatus chip_status(const std::filesystem::path& root, const std::string& mpn);

// One entry per chip directory of the root, by MPN in ascending byte order.
// A root that does not exist is an empty library.
Result<std::vector<ChipStatus>> list_chips(const std::filesystem::path& root);

}  // namespace pw
