// The dashboard's inventory kept between polls. A chip's record is built
// again only when its folder changed: change notices (core/folder_watch.h)
// say which folders were touched, and a touched folder, one without a
// watch, one changed within the last second, or every folder on the
// periodic sweep (only where notices may miss changes: a network or
// user-space file system) is checked against its listing stamp
// (inventory/listing_stamp.h); many folders to read at once (the first
// read) are read on several threads. The root is watched too (chips come
// and go as its entries), so while nothing is noticed an unchanged library
// lists no folder at all; it gives the same text and tag as the call
// before without assembling them again, and the provenance backfill runs
// once per change of a chip, not on every poll.
//
// The server's threads share one cache: every call holds its mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/folder_watch.h"
#include "inventory/completeness.h"
#include "inventory/inventory_json.h"
#include "inventory/listing_stamp.h"

namespace pw {

struct LibraryAnswer {
  std::shared_ptr<const std::string> body;  // what /api/library serves
  // Its entity tag, quotes included: made from the records' own hashes and
  // the totals, so a library of tens of megabytes is not hashed whole when
  // one chip changed, and the same library gives the same tag after a
  // restart.
  std::string tag;
};

// Where notices may miss changes (some file systems send none for changes
// made elsewhere), every folder is checked against its stamp this often.
inline constexpr std::uint64_t kInventorySweepSeconds = 30;

// The records are written to disk again at most this often while they change.
inline constexpr std::uint64_t kSnapshotSeconds = 600;

class InventoryCache {
 public:
  // Without change notices every call checks every folder's stamp.
  explicit InventoryCache(bool use_change_notices = true);
  ~InventoryCache();

  Result<LibraryAnswer> library(const std::filesystem::path& root, std::uint64_t now);

  // One chip's record as /api/chip serves it, reading that folder alone;
  // nullopt when `mpn` names no chip folder of the library.
  Result<std::optional<std::string>> chip(const std::filesystem::path& root, const std::string& mpn,
                                          std::uint64_t now);

  // The library brought up to date as for `library` (but never swept),
  // then counted from the records it holds. Fails at once, rather than
  // wait, while another call holds the cache or before `root` was read.
  Result<LibraryCompleteness> completeness(const std::filesystem::path& root, const std::string& mpn,
                                           std::uint64_t now);

  // How many records the last call built from the files (the rest came
  // from the cache).
  std::size_t records_built() const;

  // Keeps the records on disk in `folder` between runs (a dashboard started
  // again reads only the folders that changed, inventory/inventory_snapshot.h):
  // read when a library is first asked for, written after an answer was
  // assembled, at most every kSnapshotSeconds. `program_identity` tells
  // this build's records from another's.
  void keep_snapshots(std::filesystem::path folder, std::string program_identity);

 private:
  struct Chip {
    ListingStamp stamp;
    std::string json;
    std::uint64_t json_hash = 0;  // content_hash of json
    std::uint64_t size_bytes = 0;
    bool fully_bundled = false;
    std::vector<std::string> missing;  // missing_core_files of the record
    std::optional<int> watch;
    bool touched = true;  // a notice came since the record was built
  };
  void use_root(const std::filesystem::path& root);
  // `library` with the mutex held; `may_sweep` false leaves the periodic
  // sweep to the next poll.
  Result<LibraryAnswer> current_library(const std::filesystem::path& root, std::uint64_t now, bool may_sweep);
  void apply_notices();
  // Whether the last answer holds without listing anything: the root and
  // every chip folder watched, nothing noticed since, every stamp settled.
  bool answer_holds(bool sweep) const;
  // The chips as they were, each checked only when a notice, a missing watch
  // or an unsettled stamp says it may have changed; true when one did.
  Result<bool> refresh_known(std::uint64_t now);
  Result<bool> refresh_listed(const std::filesystem::path& root, std::uint64_t now, bool sweep);
  // The record of one folder, kept or built again; false when it was kept.
  // A chip seen for the first time is watched before it is read.
  Result<bool> refresh(const std::filesystem::path& dir, const std::string& mpn, std::uint64_t now, bool sweep,
                       Chip& chip);
  // Whether the folder must be compared with its stamp (always when it has
  // no watch yet: it is watched first, by watch_first).
  bool needs_check(bool sweep, Chip& chip) const;
  static void watch_first(FolderWatch* notices, const std::filesystem::path& dir, Chip& chip);
  // Compares the folder with the chip's stamp and builds its record again
  // when it differs (true then). Touches nothing but `chip`.
  static Result<bool> rebuild_if_changed(const std::filesystem::path& dir, const std::string& mpn, std::uint64_t now,
                                         Chip& chip);
  struct Check {
    const std::filesystem::path* dir;
    const std::string* mpn;
    Chip* chip;
  };
  // watch_first and rebuild_if_changed for each, on several threads when
  // there are many (the first read of a large library); the results in the
  // same order. The caller enters the new watches in watched_.
  static std::vector<Result<bool>> check_all(FolderWatch* notices, const std::vector<Check>& checks,
                                             std::uint64_t now);

  mutable std::mutex mutex_;
  std::unique_ptr<FolderWatch> notices_;  // null without notices
  std::map<int, std::string> watched_;    // watch number → MPN
  std::filesystem::path root_;
  // The root's own watch: chips come and go as entries of the root, so
  // while it is quiet the root need not be listed again.
  std::optional<int> root_watch_;
  // The root's file system sends a notice for every change: no sweep.
  bool notices_complete_ = false;
  bool root_touched_ = true;
  bool chips_touched_ = true;   // a chip folder's notice came since the last pass
  std::size_t unsettled_ = 0;   // chips without a watch or with an unsettled stamp
  std::map<std::string, Chip> chips_;
  std::optional<LibraryAnswer> answer_;  // for chips_ as they stand
  // The answer's text as last written, and where each record stands in it:
  // a change rewrites it from the first record that differs, in place when
  // nobody else holds it (no new allocation, no copy of what came before).
  void assemble(const LibraryTotals& totals, std::size_t size);
  std::shared_ptr<std::string> text_;
  std::vector<std::string> text_mpns_;
  std::vector<std::uint64_t> text_hashes_;
  std::vector<std::size_t> text_offsets_;
  std::uint64_t last_sweep_ = 0;
  std::size_t built_ = 0;
  // Records kept on disk between runs: where, for which build, and when
  // they were last written (0: not yet by this process).
  std::optional<std::filesystem::path> snapshot_folder_;
  std::string snapshot_identity_;
  std::uint64_t last_snapshot_ = 0;
  // What the file on disk holds (snapshot_key), so the same is not written
  // again.
  std::uint64_t snapshot_key_ = 0;
  // The settled records by their stamps and texts.
  std::uint64_t snapshot_key() const;
  // The kept records of root_ taken in as chips not yet watched, each then
  // compared with its folder like any other.
  void load_snapshot();
  // The bytes to write (and where) when a snapshot is due; empty otherwise.
  std::string snapshot_if_due(std::uint64_t now, std::filesystem::path& file);
};

}  // namespace pw
