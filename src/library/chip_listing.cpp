/*
 * Lists a library root's chip directories and tests a single name by the same rule. An entry
 * counts only when it is a directory and its name is non-empty, does not start with "." and passes
 * is_valid_mpn.
 */
#include "library/chip_listing.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/directory_listing.h"
#include "core/file_io.h"
#include "library/library_root.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

bool may_be_chip(const std::string& name) { return !name.empty() && name.front() != '.' && is_valid_mpn(name); }

}  // namespace

Result<std::vector<ChipDirEntry>> list_chip_dirs(const fs::path& root) {
  std::vector<ChipDirEntry> chips;
  // A missing root yields an empty list rather than an error.
  if (!path_exists(root)) return chips;
  auto listing = list_directory(root, ListingDetail::KindsOnly);
  if (!listing) return listing.error().context(fmt::format("listing {}", root.string()));
  for (auto& e : *listing) {
    // A hidden folder (".cache", a tool's scratch space) is never a chip.
    if (!e.is_directory || !may_be_chip(e.name)) continue;
    fs::path dir = root / e.name;
    chips.push_back({std::move(e.name), std::move(dir)});
  }
  // Comparing std::string with < sorts the MPNs in byte order.
  std::stable_sort(chips.begin(), chips.end(),
                   [](const ChipDirEntry& a, const ChipDirEntry& b) { return a.mpn < b.mpn; });
  return chips;
}

bool is_chip_dir(const fs::path& root, const std::string& mpn) {
  if (!may_be_chip(mpn)) return false;
  std::error_code ec;
  // symlink_status does not follow links, so a link to a directory is never a chip. A missing
  // entry or an error reports a type other than directory, so the result is false.
  return fs::symlink_status(root / mpn, ec).type() == fs::file_type::directory;
}

}  // namespace pw
