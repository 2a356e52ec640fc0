/*
 * Works out which of a chip's core files (datasheet, STEP model, KiCad symbol and footprint) are
 * present and what the chip still lacks. Presence comes either from an inventory record or
 * straight from the names in a chip folder. A folder scan tests only names and kinds, never sizes.
 * The numbered ladder and the gate list mix record fields with side files read from disk at call
 * time, so the record and `dir` should describe the same folder.
 */
#include "inventory/completeness.h"

#include <fmt/format.h>

#include "core/directory_listing.h"
#include "core/file_io.h"
#include "core/text.h"
#include "import/datasheet_check.h"
#include "import/provenance_backfill.h"
#include "library/chip_layout.h"
#include "library/chip_listing.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// The note is shown only when level 3 fails. With both files absent it asks for both; otherwise
// exactly one is missing, and `has_mod` tells which.
std::string kicad_note(const ChipRecord& c) {
  if (!c.has_sym && !c.has_mod) return "fetch .kicad_sym + .kicad_mod from UL/SnapMagic/stdlib";
  return c.has_mod ? "fetch .kicad_sym" : "fetch .kicad_mod";
}

// The names the inventory record looks for, in the order of the bits of
// `core_files_among`.
std::vector<std::string> core_file_names(const std::string& mpn) {
  // Bits 0 and 1 are the two datasheet names, 2 and 3 the two STEP spellings, 4 the symbol and 5
  // the footprint; reordering this list breaks `core_files_among`.
  return {chip_file::pdf(mpn),       chip_file::datasheet_pdf(mpn), chip_file::step(mpn),
          chip_file::stp(mpn),       chip_file::kicad_sym(mpn),     chip_file::kicad_mod(mpn)};
}

// Names and kinds are all it needs: no stat per file.
Result<CoreFiles> core_files_among(OpenDirectory& dir, const std::string& mpn) {
  // Bit i of the mask is set when name i exists as a regular file. For example, only the
  // datasheet-named PDF and the footprint give bits 1 and 5, a mask of 34: pdf and mod are true,
  // step and sym are false.
  auto found = dir.regular_files_among(core_file_names(mpn));
  if (!found) return found.error();
  auto has = [&](unsigned bit) { return (*found >> bit & 1) != 0; };
  return CoreFiles{has(0) || has(1), has(2) || has(3), has(4), has(5)};
}

}  // namespace

CoreFiles core_files_of(const ChipRecord& c) { return {c.has_pdf, c.has_step, c.has_sym, c.has_mod}; }

Result<CoreFiles> list_core_files(const fs::path& chip_dir, const std::string& mpn) {
  auto dir = OpenDirectory::open(chip_dir);
  if (!dir) return dir.error();
  return core_files_among(*dir, mpn);
}

// Labels come in the order pdf, STEP, symbol, footprint; the list is empty when all four are
// present.
std::vector<std::string> missing_core_files(const CoreFiles& c) {
  std::vector<std::string> items;
  if (!c.pdf) items.push_back("datasheet.pdf");
  if (!c.step) items.push_back("STEP");
  if (!c.sym) items.push_back("KiCad .kicad_sym");
  if (!c.mod) items.push_back("KiCad .kicad_mod");
  return items;
}

std::vector<std::string> missing_core_files(const ChipRecord& c) { return missing_core_files(core_files_of(c)); }

Result<LibraryCompleteness> scan_library_completeness(const fs::path& root, const std::string& mpn) {
  auto chips = list_chip_dirs(root);
  if (!chips) return chips.error();
  LibraryCompleteness counted;
  // An empty library returns zero counts without opening the root.
  if (chips->empty()) return counted;
  // Each folder is opened from the root's own: its path is not resolved
  // again for every chip.
  auto library = OpenDirectory::open(root);
  if (!library) return library.error();
  for (const auto& chip : *chips) {
    auto dir = library->open_folder(chip.mpn);
    // A failed open becomes a failed result, so the single check below skips both kinds of
    // failure.
    auto files = dir ? core_files_among(*dir, chip.mpn) : Result<CoreFiles>(dir.error());
    if (!files) continue;  // a folder that vanished meanwhile is no card
    ++counted.cards;
    auto missing = missing_core_files(*files);
    if (!missing.empty()) ++counted.incomplete;
    // When `mpn` names no listed chip, or that chip is complete, `missing` stays empty either way.
    if (chip.mpn == mpn) counted.missing = std::move(missing);
  }
  return counted;
}

// A "not available" mark does not count here, unlike on ladder levels 4 and 5.
bool is_fully_bundled(const ChipRecord& c) {
  return c.has_step && c.has_sym && c.has_mod && c.has_altium && c.has_fusion_lbr;
}

bool is_validated(const ChipRecord& c) {
  return c.validation_status == std::optional<std::string>("golden") ||
         c.validation_status == std::optional<std::string>("golden_with_variants");
}

std::vector<LadderLevel> completeness_ladder(const ChipRecord& c, const fs::path& dir) {
  constexpr const char* kNotAvailable = "(not available from any source)";
  std::vector<LadderLevel> levels;
  // A passed level shows `passed_note`, which is empty unless given.
  auto add = [&](int n, const char* label, bool passed, std::string failed_note, std::string passed_note = "") {
    levels.push_back({n, label, passed, passed ? std::move(passed_note) : std::move(failed_note)});
  };
  add(1, "Datasheet PDF", c.has_pdf, "fetch <MPN>.pdf from mfr → SnapMagic → Mouser → DigiKey");
  add(2, "3D STEP model", c.has_step, "fetch STEP from mfr or DigiKey models page");
  add(3, "KiCad sym+mod", c.has_sym && c.has_mod, kicad_note(c));
  // The level also passes when no source offers the library; the passed note then says so.
  add(4, "Altium library", c.has_altium || c.altium_not_available,
      "fetch .IntLib or .SchLib+.PcbLib from SnapMagic/CSE", c.has_altium ? "" : kNotAvailable);
  add(5, "Fusion .lbr", c.has_fusion_lbr || c.fusion_not_available, "fetch .lbr from SnapMagic/CSE",
      c.has_fusion_lbr ? "" : kNotAvailable);
  add(6, "Thumbnails", c.has_thumb_symbol && c.has_thumb_footprint && c.has_thumb_chip3d,
      "`ruvo-partwell thumbnails --mpn <MPN> --force`");
  add(7, "Validated", is_validated(c),
      c.validation_status ? "re-run: `ruvo-partwell validate <MPN>`"
                          : "run: `ruvo-partwell validate <MPN>` (needs PDF + sym + mod)");
  // Levels 8 and 9 test the disk now rather than the record, so they reflect files written after
  // the record was built.
  add(8, "Mouser stock", path_exists(dir / chip_file::kStock), "fetch stock.json from Mouser API or product page");
  add(9, "File provenance", path_exists(dir / chip_file::provenance(c.mpn)),
      "re-import with --discovery-source + --content-origin flags");
  return levels;
}

std::vector<std::string> gate_missing_items(const ChipRecord& c, const fs::path& dir, bool strict) {
  std::vector<std::string> items = missing_core_files(c);
  // The content of the datasheet is checked only when a PDF is present; the check's error message
  // becomes part of the item.
  if (c.has_pdf)
    if (auto real = datasheet_is_real(dir / chip_file::pdf(c.mpn)); !real)
      items.push_back(fmt::format("GOOD datasheet — {}", real.error().message()));
  auto extraction = read_json_value(dir / chip_file::extraction_result(c.mpn));
  const std::string* status = extraction ? json_string(*extraction, "status") : nullptr;
  // A missing or unparsable extraction result counts the same as a status other than "ok".
  if (!status || *status != "ok") items.push_back("pinmine extraction (symbol+footprint from the datasheet)");
  // The sources were compared and disagree (pins swapped against the
  // datasheet, pads missing): the card is not done whatever else it has.
  if (auto validation = read_json_value(dir / chip_file::validation_status(c.mpn)); validation && validation->is_object())
    if (const std::string* tally = json_string(*validation, "tally_status");
        tally && (*tally == "divergent" || *tally == "unrecoverable")) {
      const std::string* summary = json_string(*validation, "summary");
      items.push_back(fmt::format("sources in agreement — validation {}: {}", *tally,
                                  summary ? *summary : "see `ruvo-partwell validate`"));
    }
  if (strict && !c.has_altium) items.push_back("Altium (.SchLib+.PcbLib OR .IntLib)");
  if (strict && !c.has_fusion_lbr) items.push_back("Fusion .lbr");
  // Pin-1 sign-off is demanded only in strict mode, and only when there is both a model and a
  // footprint to align.
  if (strict && c.has_step && c.has_mod && !c.pin1_signed)
    items.push_back("pin-1 alignment (open partloom → Align pin-1 → sign off)");
  // A mismatch is reported even outside strict mode, but only when both corners are known.
  if (c.pin1_signed && c.pin1_corner && c.fp_pin1_corner && *c.pin1_corner != *c.fp_pin1_corner)
    items.push_back(fmt::format("pin-1 MISMATCH: chip {} vs footprint {} (re-align in partloom)", *c.pin1_corner,
                                *c.fp_pin1_corner));
  // Each file lacking provenance is named, joined with commas into one item.
  if (auto missing = unprovenanced_files(dir, c.mpn); !missing.empty())
    items.push_back(fmt::format("provenance for {} (run `backfill-provenance`, then refetch any still unknown)",
                                join(missing, ", ")));
  return items;
}

}  // namespace pw
