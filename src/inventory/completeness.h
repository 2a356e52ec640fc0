// How far a chip has got: the nine-level completeness ladder that `done`
// prints, and the list of missing items that makes `gate` refuse.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "inventory/chip_inventory.h"

namespace pw {

struct LadderLevel {
  int number;
  std::string label;
  bool passed;
  std::string note;  // what is missing, or an annotation of a passed level
};

// The nine levels for a chip (its directory is looked at for stock.json and
// the provenance file).
std::vector<LadderLevel> completeness_ladder(const ChipRecord& chip, const std::filesystem::path& chip_dir);

// What keeps the chip from passing the gate; empty when it is complete.
std::vector<std::string> gate_missing_items(const ChipRecord& chip, const std::filesystem::path& chip_dir,
                                            bool strict);

}  // namespace pw
