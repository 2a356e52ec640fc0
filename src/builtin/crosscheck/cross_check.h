// The built-in cross-check of a chip's symbol, footprint and 3D model: do the
// symbol's pins match the footprint's pads, is pad 1 where the footprint's
// marker says, does the STEP body sit over the pads inside the courtyard, and
// do the per-origin variant copies agree with the main files. The result has
// the shape of the tally result file, so the validation loop, the status file
// and the dashboard read it unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "kicad/footprint.h"
#include "kicad/symbol_library.h"

namespace pw::crosscheck {

namespace fs = std::filesystem;

enum class AxisState { Agree, Diverge, Unchecked };

struct Axis {
  std::string name;     // pins_pads, pin1, body, variants
  AxisState state = AxisState::Unchecked;
  std::string verdict;  // the short text of the CHECK line, without the mark
  std::string detail;   // why, in a sentence
  Json facts = Json::object();
};

struct CrossCheck {
  std::string mpn;
  std::string status;  // golden, golden_with_variants, divergent, unrecoverable
  int exit_code = 0;
  std::string summary;
  std::vector<std::string> sources_compared;
  std::vector<std::string> sources_missing;
  std::vector<Axis> axes;
  Json hints = Json::array();
  Json variants = Json::array();
};

// Checks the chip in `chip_dir` (its MPN is the folder's name).
CrossCheck cross_check_chip(const fs::path& chip_dir);

// The pins ↔ pads axis alone, for a symbol and footprint already read:
// delivery checks the very symbol it is about to hand over.
Axis pins_pads_axis(const kicad::Symbol& symbol, const kicad::Footprint& footprint, const fs::path& chip_dir,
                    const std::string& mpn);

// The tally result file's JSON.
OrderedJson tally_result_json(const CrossCheck& check);
fs::path tally_result_path(const fs::path& chip_dir, const std::string& mpn);

// "CHECK: pins 8 ↔ pads 8+EP ✓  pin-1 ✓  body 2.9×2.9 mm over pads ✓"
std::string check_verdict_line(const CrossCheck& check);

}  // namespace pw::crosscheck
