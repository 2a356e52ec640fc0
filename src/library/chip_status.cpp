/*
 * Reports, for each chip, which of four files named by chip_file exist. chip_status does this for
 * one MPN by going through chip_dir, and list_chips does it for every directory list_chip_dirs
 * finds. Both share status_of_dir, which only tests whether each path exists.
 */
#include "library/chip_status.h"

#include "core/file_io.h"
#include "library/chip_layout.h"
#include "library/chip_listing.h"
#include "library/library_root.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

ChipStatus status_of_dir(const fs::path& dir, const std::string& mpn) {
  ChipStatus s;
  s.mpn = mpn;
  s.step = path_exists(dir / chip_file::step(mpn));
  s.kicad_mod = path_exists(dir / chip_file::kicad_mod(mpn));
  s.kicad_sym = path_exists(dir / chip_file::kicad_sym(mpn));
  s.pdf = path_exists(dir / chip_file::pdf(mpn));
  return s;
}

}  // namespace

// chip_dir throws std::invalid_argument for an invalid MPN, so the caller must pass a checked one.
ChipStatus chip_status(const fs::path& root, const std::string& mpn) { return status_of_dir(chip_dir(root, mpn), mpn); }

Result<std::vector<ChipStatus>> list_chips(const fs::path& root) {
  auto chips = list_chip_dirs(root);
  if (!chips) return chips.error();
  std::vector<ChipStatus> statuses;
  statuses.reserve(chips->size());
  // Uses the listing's own dir and mpn, so chip_dir's check and throw are not involved here.
  for (const auto& chip : *chips) statuses.push_back(status_of_dir(chip.dir, chip.mpn));
  return statuses;
}

}  // namespace pw
