#include "inventory/inventory_cache.h"

#include <vector>

#include <fmt/format.h>

#include "core/content_hash.h"
#include "core/directory_listing.h"
#include "inventory/chip_inventory.h"
#include "inventory/inventory_json.h"
#include "library/chip_listing.h"
#include "library/library_root.h"

namespace pw {

namespace fs = std::filesystem;

Result<bool> InventoryCache::refresh(const fs::path& dir, const std::string& mpn, std::uint64_t now, Chip& chip) {
  if (chip.stamp.settled) {
    auto open = OpenDirectory::open(dir);
    if (!open) return open.error().context(fmt::format("listing {}", dir.string()));
    std::vector<DirectoryEntry> listing;
    if (auto listed = open->list(listing); !listed)
      return listed.error().context(fmt::format("listing {}", dir.string()));
    if (stamp_listing(listing, now) == chip.stamp) return false;
  }
  ListingStamp stamp;
  auto record = compute_chip_record(dir, mpn, now, stamp);
  if (!record) return record.error();
  chip.stamp = stamp;
  chip.json = to_compact_json(*record);
  chip.size_bytes = record->size_bytes;
  chip.fully_bundled = record->fully_bundled;
  ++built_;
  return true;
}

Result<LibraryAnswer> InventoryCache::library(const fs::path& root, std::uint64_t now) {
  std::lock_guard lock(mutex_);
  built_ = 0;
  if (root != root_) {
    chips_.clear();
    answer_.reset();
    root_ = root;
  }
  auto dirs = list_chip_dirs(root);
  if (!dirs) return dirs.error();

  bool changed = dirs->size() != chips_.size();
  std::map<std::string, Chip> next;
  for (auto& [mpn, dir] : *dirs) {
    auto kept = chips_.extract(mpn);
    Chip chip = kept ? std::move(kept.mapped()) : Chip{};
    auto rebuilt = refresh(dir, mpn, now, chip);
    if (!rebuilt) return rebuilt.error();
    changed = changed || !kept || *rebuilt;
    next.emplace_hint(next.end(), mpn, std::move(chip));
  }
  chips_ = std::move(next);
  if (!changed && answer_) return *answer_;

  LibraryTotals totals;
  std::vector<const std::string*> texts;
  texts.reserve(chips_.size());
  for (const auto& [mpn, chip] : chips_) {
    texts.push_back(&chip.json);
    totals.total_size += chip.size_bytes;
    if (chip.fully_bundled) ++totals.fully_count;
  }
  totals.stub_count = chips_.size() - totals.fully_count;
  auto body = std::make_shared<const std::string>(library_json(texts, totals));
  // A record read again may have come out as it was: the tag follows the
  // bytes, so a page holding them still gets its 304.
  if (answer_ && *answer_->body == *body) return *answer_;
  answer_ = LibraryAnswer{body, content_tag(*body)};
  return *answer_;
}

Result<std::optional<std::string>> InventoryCache::chip(const fs::path& root, const std::string& mpn,
                                                        std::uint64_t now) {
  std::lock_guard lock(mutex_);
  built_ = 0;
  if (!is_valid_mpn(mpn)) return std::optional<std::string>();
  std::error_code ec;
  fs::path dir = chip_dir(root, mpn);
  // Only a real folder is a chip, as the library listing has it.
  if (fs::symlink_status(dir, ec).type() != fs::file_type::directory) return std::optional<std::string>();
  if (root != root_) {
    chips_.clear();
    answer_.reset();
    root_ = root;
  }
  auto it = chips_.find(mpn);
  Chip fresh;
  Chip& chip = it != chips_.end() ? it->second : fresh;
  auto rebuilt = refresh(dir, mpn, now, chip);
  if (!rebuilt) return rebuilt.error();
  // A chip the library answer does not hold yet waits for the next library
  // call to be added; its text is served all the same.
  if (*rebuilt && it != chips_.end()) answer_.reset();
  return std::optional<std::string>(chip.json);
}

std::size_t InventoryCache::records_built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

}  // namespace pw
