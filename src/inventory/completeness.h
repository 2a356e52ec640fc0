// What a chip lacks, in one place. The product has several notions of
// "complete" on purpose; each is derived here from the same inventory record
// (and, where it needs them, the same side files), under its own name:
// - core files (missing_core_files): the datasheet, the STEP model, the
//   KiCad symbol and footprint are on disk. What the heartbeat nags about and
//   the first four gate items.
// - fully bundled (is_fully_bundled): every CAD library kind is there: STEP,
//   KiCad pair, Altium and Fusion (the datasheet is not part of it). The
//   dashboard's fully/stub counts.
// - the ladder (completeness_ladder): the nine levels `done` prints; a chip
//   passing all nine is at level 9.
// - gate-complete (gate_missing_items is empty): what `gate` demands before a
//   batch may be called done: the core files, a real datasheet, an extraction
//   and provenance for every file (strict: Altium, Fusion and pin 1 too).
// - content-checked (inventory/validation_report.h): the seven files a
//   finished card shows, each checked by its content, not just its name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inventory/chip_inventory.h"

namespace pw {

// Which of the four core files a chip has.
struct CoreFiles {
  bool pdf = false;
  bool step = false;
  bool sym = false;
  bool mod = false;
};

CoreFiles core_files_of(const ChipRecord& chip);

// The same four answers from one listing of the chip directory, without
// reading any file or building the inventory record: what the heartbeat asks
// of every chip on every call. Fails when the directory cannot be listed.
Result<CoreFiles> list_core_files(const std::filesystem::path& chip_dir, const std::string& mpn);

// "datasheet.pdf", "STEP", "KiCad .kicad_sym", "KiCad .kicad_mod": those of
// the four core files the chip lacks, in that order.
std::vector<std::string> missing_core_files(const CoreFiles& files);
std::vector<std::string> missing_core_files(const ChipRecord& chip);

// How many cards the library holds, how many lack a core file, and what one
// chip lacks: what the heartbeat nags about.
struct LibraryCompleteness {
  std::size_t cards = 0;
  std::size_t incomplete = 0;
  // The asked chip's missing core files; nullopt when it is no chip here.
  std::optional<std::vector<std::string>> missing;
};

// The same counts from one listing of every chip folder (a folder that
// cannot be listed is no card). Fails when the library cannot be listed.
Result<LibraryCompleteness> scan_library_completeness(const std::filesystem::path& root, const std::string& mpn);

bool is_fully_bundled(const ChipRecord& chip);

// The validation loop's verdict is "golden" (with or without variants).
bool is_validated(const ChipRecord& chip);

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
