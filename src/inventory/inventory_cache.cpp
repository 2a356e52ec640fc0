#include "inventory/inventory_cache.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/content_hash.h"
#include "core/directory_listing.h"
#include "inventory/chip_inventory.h"
#include "inventory/inventory_json.h"
#include "inventory/inventory_snapshot.h"
#include "library/chip_listing.h"
#include "library/library_root.h"

namespace pw {

namespace fs = std::filesystem;

InventoryCache::InventoryCache(bool use_change_notices) {
  if (use_change_notices) notices_ = std::make_unique<FolderWatch>();
}

InventoryCache::~InventoryCache() = default;

void InventoryCache::use_root(const fs::path& root) {
  if (root == root_) return;
  for (const auto& [watch, mpn] : watched_) notices_->remove(watch);
  watched_.clear();
  if (root_watch_) notices_->remove(*root_watch_);
  root_watch_.reset();
  notices_complete_ = false;
  root_touched_ = chips_touched_ = true;
  chips_.clear();
  answer_.reset();
  last_sweep_ = 0;
  root_ = root;
  load_snapshot();
}

void InventoryCache::keep_snapshots(fs::path folder, std::string program_identity) {
  std::lock_guard lock(mutex_);
  snapshot_folder_ = std::move(folder);
  snapshot_identity_ = std::move(program_identity);
}

void InventoryCache::load_snapshot() {
  snapshot_key_ = 0;
  if (!snapshot_folder_ || root_.empty()) return;
  for (SnapshotRecord& r : read_snapshot(snapshot_file(*snapshot_folder_, root_), snapshot_identity_, root_)) {
    Chip chip;
    chip.stamp = r.stamp;
    chip.json = std::move(r.json);
    chip.json_hash = r.json_hash;
    chip.size_bytes = r.size_bytes;
    chip.fully_bundled = r.fully_bundled;
    chip.missing = std::move(r.missing);
    chips_.emplace(std::move(r.mpn), std::move(chip));
  }
  snapshot_key_ = snapshot_key();
}

std::uint64_t InventoryCache::snapshot_key() const {
  std::uint64_t key = content_hash("snapshot");
  for (const auto& [mpn, chip] : chips_) {
    if (!chip.stamp.settled) continue;
    const std::uint64_t parts[] = {content_hash(mpn), chip.stamp.hash, chip.json_hash};
    key = content_hash(std::string_view(reinterpret_cast<const char*>(parts), sizeof parts), key);
  }
  return key;
}

std::string InventoryCache::snapshot_if_due(std::uint64_t now, fs::path& file) {
  if (!snapshot_folder_ || !answer_) return {};
  if (last_snapshot_ != 0 && now < last_snapshot_ + kSnapshotSeconds) return {};
  last_snapshot_ = now;
  // A file that holds these records already is left as it is.
  const std::uint64_t key = snapshot_key();
  if (key == snapshot_key_) return {};
  snapshot_key_ = key;
  // Only records whose folders had settled: another would be read again anyway.
  std::vector<SnapshotView> views;
  views.reserve(chips_.size());
  for (const auto& [mpn, chip] : chips_)
    if (chip.stamp.settled)
      views.push_back({mpn, chip.stamp, chip.json, chip.json_hash, chip.size_bytes, chip.fully_bundled, &chip.missing});
  file = snapshot_file(*snapshot_folder_, root_);
  return snapshot_bytes(snapshot_identity_, root_, views);
}

void InventoryCache::apply_notices() {
  if (!notices_) return;
  FolderWatch::Notices notices = notices_->drain();
  if (notices.overflowed) {
    root_touched_ = chips_touched_ = true;
    for (auto& [mpn, chip] : chips_) chip.touched = true;
  }
  for (int watch : notices.changed) {
    if (watch == root_watch_) {
      root_touched_ = true;
      continue;
    }
    auto it = watched_.find(watch);
    if (it == watched_.end()) continue;
    if (auto chip = chips_.find(it->second); chip != chips_.end()) {
      chip->second.touched = true;
      chips_touched_ = true;
    }
  }
  for (int watch : notices.ended) {
    // A folder moved away keeps its watch: it no longer watches the path.
    notices_->remove(watch);
    if (watch == root_watch_) {
      // The chip folders may have gone with the root, their watches with
      // them: each is watched again under its path and checked.
      root_watch_.reset();
      root_touched_ = chips_touched_ = true;
      for (auto& [mpn, chip] : chips_)
        if (chip.watch) {
          notices_->remove(*chip.watch);
          chip.watch.reset();
        }
      watched_.clear();
      continue;
    }
    auto it = watched_.find(watch);
    if (it == watched_.end()) continue;
    if (auto chip = chips_.find(it->second); chip != chips_.end()) {
      chip->second.watch.reset();
      chips_touched_ = true;
    }
    watched_.erase(it);
  }
}

bool InventoryCache::answer_holds(bool sweep) const {
  return answer_ && notices_ && root_watch_ && !sweep && !root_touched_ && !chips_touched_ && unsettled_ == 0;
}

bool InventoryCache::needs_check(bool sweep, Chip& chip) const {
  // A folder without a watch yet is watched, then read.
  if (notices_ && !chip.watch) return true;
  bool quiet = chip.watch && !chip.touched && !sweep && chip.stamp.settled;
  chip.touched = false;
  return !quiet;
}

Result<bool> InventoryCache::refresh(const fs::path& dir, const std::string& mpn, std::uint64_t now, bool sweep,
                                     Chip& chip) {
  if (!needs_check(sweep, chip)) return false;
  watch_first(notices_.get(), dir, chip);
  if (chip.watch) watched_[*chip.watch] = mpn;
  auto rebuilt = rebuild_if_changed(dir, mpn, now, chip);
  if (rebuilt && *rebuilt) ++built_;
  return rebuilt;
}

namespace {

// Below this many folders to check, threads would cost more than they save.
constexpr std::size_t kChipsPerThread = 64;
constexpr unsigned kMaxCheckThreads = 8;

}  // namespace

void InventoryCache::watch_first(FolderWatch* notices, const fs::path& dir, Chip& chip) {
  if (!notices || chip.watch) return;
  // Watched before it is read: a change made while it is read is noticed.
  chip.watch = notices->add(dir);
  chip.touched = false;
}

std::vector<Result<bool>> InventoryCache::check_all(FolderWatch* notices, const std::vector<Check>& checks,
                                                    std::uint64_t now) {
  std::vector<std::optional<Result<bool>>> results(checks.size());
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  // Folders are independent and each check touches its own chip alone, so
  // the threads share nothing but the next index (and the watch instance,
  // one system call per watch).
  auto work = [&] {
    try {
      for (std::size_t i = next++; i < checks.size(); i = next++) {
        watch_first(notices, *checks[i].dir, *checks[i].chip);
        results[i] = rebuild_if_changed(*checks[i].dir, *checks[i].mpn, now, *checks[i].chip);
      }
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next = checks.size();
    }
  };
  unsigned threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxCheckThreads,
                                            checks.size() / kChipsPerThread});
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (auto& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  std::vector<Result<bool>> out;
  out.reserve(checks.size());
  for (auto& result : results) out.push_back(std::move(*result));
  return out;
}

Result<bool> InventoryCache::rebuild_if_changed(const fs::path& dir, const std::string& mpn, std::uint64_t now,
                                                Chip& chip) {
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
  chip.json_hash = content_hash(chip.json);
  chip.size_bytes = record->size_bytes;
  chip.fully_bundled = record->fully_bundled;
  chip.missing = missing_core_files(*record);
  return true;
}

Result<bool> InventoryCache::refresh_known(std::uint64_t now) {
  bool changed = false;
  for (auto& [mpn, chip] : chips_) {
    if (chip.watch && !chip.touched && chip.stamp.settled) continue;
    auto rebuilt = refresh(root_ / mpn, mpn, now, false, chip);
    if (!rebuilt) {
      answer_.reset();
      return rebuilt.error();
    }
    changed = changed || *rebuilt;
  }
  return changed;
}

Result<bool> InventoryCache::refresh_listed(const fs::path& root, std::uint64_t now, bool sweep) {
  // Watched before it is listed: a chip that comes meanwhile is noticed.
  if (notices_ && !root_watch_) {
    root_watch_ = notices_->add(root);
    notices_complete_ = root_watch_ && FolderWatch::sees_every_change(root);
  }
  root_touched_ = false;
  auto dirs = list_chip_dirs(root);
  if (!dirs) {
    root_touched_ = true;
    return dirs.error();
  }
  bool changed = dirs->size() != chips_.size();
  std::map<std::string, Chip> next;
  std::vector<Check> checks;
  for (auto& [mpn, dir] : *dirs) {
    auto kept = chips_.extract(mpn);
    changed = changed || !kept;
    auto it = next.emplace_hint(next.end(), mpn, kept ? std::move(kept.mapped()) : Chip{});
    if (needs_check(sweep, it->second)) checks.push_back({&dir, &it->first, &it->second});
  }
  auto results = check_all(notices_.get(), checks, now);
  for (const Check& check : checks)
    if (check.chip->watch) watched_[*check.chip->watch] = *check.mpn;
  std::optional<Error> failed;
  for (auto& result : results) {
    if (!result) {
      if (!failed) failed = result.error();
      continue;
    }
    if (*result) ++built_;
    changed = changed || *result;
  }
  if (failed) {
    // Everything stays known (and watched); the answer is assembled anew
    // once the folder can be read. The first folder by name that failed is
    // the one reported.
    chips_.merge(next);
    answer_.reset();
    root_touched_ = true;
    return *failed;
  }
  // Folders that are gone take their watches with them.
  for (auto& [mpn, chip] : chips_)
    if (chip.watch) {
      notices_->remove(*chip.watch);
      watched_.erase(*chip.watch);
    }
  chips_ = std::move(next);
  return changed;
}

Result<LibraryAnswer> InventoryCache::library(const fs::path& root, std::uint64_t now) {
  fs::path file;
  std::string snapshot;
  auto answer = [&] {
    std::lock_guard lock(mutex_);
    auto current = current_library(root, now, true);
    if (current) snapshot = snapshot_if_due(now, file);
    return current;
  }();
  // Written outside the lock: the next request need not wait for the disk.
  // A snapshot that cannot be written costs the next start its reads, no more.
  if (!snapshot.empty()) (void)write_snapshot_bytes(file, snapshot);
  return answer;
}

Result<LibraryAnswer> InventoryCache::current_library(const fs::path& root, std::uint64_t now, bool may_sweep) {
  built_ = 0;
  use_root(root);
  apply_notices();
  // Where notices tell every change, nothing is swept: a poll then costs
  // the same however large the library.
  const bool sweep =
      last_sweep_ == 0 || (may_sweep && !notices_complete_ && now >= last_sweep_ + kInventorySweepSeconds);
  if (answer_holds(sweep)) return *answer_;

  // The root is listed again only when its entries may have changed.
  const bool list_root = !notices_ || !root_watch_ || root_touched_ || sweep || !answer_;
  chips_touched_ = false;
  auto changed = list_root ? refresh_listed(root, now, sweep) : refresh_known(now);
  if (!changed) {
    chips_touched_ = true;
    return changed.error();
  }
  if (sweep) last_sweep_ = now;
  unsettled_ = 0;
  for (const auto& [mpn, chip] : chips_)
    if (!chip.watch || !chip.stamp.settled) ++unsettled_;
  if (!*changed && answer_) return *answer_;

  LibraryTotals totals;
  std::uint64_t hash = content_hash("library");
  std::size_t size = 0;
  for (const auto& [mpn, chip] : chips_) {
    totals.total_size += chip.size_bytes;
    if (chip.fully_bundled) ++totals.fully_count;
    std::uint64_t h = chip.json_hash;
    hash = content_hash(std::string_view(reinterpret_cast<const char*>(&h), sizeof h), hash);
    size += chip.json.size();
  }
  totals.stub_count = chips_.size() - totals.fully_count;
  hash = content_hash(fmt::format("{} {} {}", totals.total_size, totals.fully_count, totals.stub_count), hash);
  std::string tag = fmt::format("\"{:016x}-{:x}\"", hash, size);
  // A record read again may have come out as it was: the tag follows the
  // texts, so a page holding them still gets its 304, and the answer is
  // not assembled again.
  if (answer_ && answer_->tag == tag) return *answer_;
  assemble(totals, size);
  answer_ = LibraryAnswer{text_, std::move(tag)};
  return *answer_;
}

void InventoryCache::assemble(const LibraryTotals& totals, std::size_t size) {
  // Held by nobody but this cache (a request still sending the last answer
  // holds its own reference): then it is rewritten where it stands.
  const long own = answer_ && answer_->body.get() == text_.get() ? 2 : 1;
  std::size_t same = 0;
  if (text_ && text_.use_count() == own) {
    auto it = chips_.begin();
    while (it != chips_.end() && same < text_mpns_.size() && it->first == text_mpns_[same] &&
           it->second.json_hash == text_hashes_[same]) {
      ++it;
      ++same;
    }
  } else {
    text_ = std::make_shared<std::string>();
  }
  answer_.reset();
  std::string& out = *text_;
  text_mpns_.resize(same);
  text_hashes_.resize(same);
  text_offsets_.resize(same);
  if (same == 0) {
    out.clear();
    out.reserve(size + chips_.size() + 128);
    append_library_opening(out);
  } else {
    out.resize(text_offsets_.back());
  }
  // From the first record that differs on: the offsets are where each
  // record ends, so the text is cut back to the last one that stays.
  auto it = chips_.begin();
  std::advance(it, same);
  for (std::size_t i = same; it != chips_.end(); ++it, ++i) {
    append_library_record(out, it->second.json, i == 0);
    text_mpns_.push_back(it->first);
    text_hashes_.push_back(it->second.json_hash);
    text_offsets_.push_back(out.size());
  }
  append_library_closing(out, totals);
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
  use_root(root);
  apply_notices();
  auto [it, inserted] = chips_.try_emplace(mpn);
  auto rebuilt = refresh(dir, mpn, now, false, it->second);
  if (!rebuilt) {
    if (inserted) {
      if (it->second.watch) {
        notices_->remove(*it->second.watch);
        watched_.erase(*it->second.watch);
      }
      chips_.erase(it);
    }
    return rebuilt.error();
  }
  // The library answer is assembled again on its next call.
  if (inserted || *rebuilt) answer_.reset();
  return std::optional<std::string>(it->second.json);
}

Result<LibraryCompleteness> InventoryCache::completeness(const fs::path& root, const std::string& mpn,
                                                         std::uint64_t now) {
  // The heartbeat asking waits only a moment for its answer: while a poll
  // holds the records, or before the library was first read, it is told to
  // count for itself rather than wait.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return Error("the inventory is being read");
  if (root_ != root || last_sweep_ == 0) return Error(fmt::format("{} has not been read yet", root.string()));
  if (auto current = current_library(root, now, false); !current) return current.error();
  LibraryCompleteness counted;
  counted.cards = chips_.size();
  for (const auto& [name, chip] : chips_)
    if (!chip.missing.empty()) ++counted.incomplete;
  if (auto it = chips_.find(mpn); it != chips_.end()) counted.missing = it->second.missing;
  return counted;
}

std::size_t InventoryCache::records_built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

}  // namespace pw
