// A library shared by a team through git: `share` makes the library root a
// git work tree with the team's remote, `sync` commits each chip's changes,
// fetches, merges and pushes, and `status` says what a sync would send and
// receive. The system `git` does the carrying, so the user's own remotes,
// keys and credential helpers work as they do for any repository.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "library_sync/tree_merge.h"
#include "library_sync/work_tree_update.h"

namespace pw::library_sync {

namespace fs = std::filesystem;

inline constexpr const char* kRemote = "origin";
inline constexpr const char* kDefaultBranch = "main";
// A sync whose push is refused because the remote moved merges again; this
// many rounds at most.
inline constexpr int kMaxSyncRounds = 5;

// One chip's local changes, committed.
struct ChipCommit {
  std::string chip;     // "" for files outside a chip folder
  std::string summary;  // the commit's first line
};

struct SyncReport {
  std::string remote_url;
  std::string branch;
  std::vector<ChipCommit> committed;
  std::vector<ChipArrival> arrived;
  std::vector<MergeNote> notes;
  bool initialised = false;  // share made the repository
  bool finished_interrupted = false;  // a killed sync's move was completed
  bool pushed = false;
  int rounds = 0;
  std::string head;
};

// The repository-local settings and the two files a shared library keeps at
// its root; `program` is this program, the merge driver of the side files.
std::string gitattributes_text();
std::string gitignore_text();

Result<SyncReport> share_library(const fs::path& root, const std::string& remote_url, const fs::path& program,
                                 std::uint64_t now);
Result<SyncReport> sync_library(const fs::path& root, const fs::path& program, std::uint64_t now);

struct SyncStatus {
  bool shared = false;
  std::string remote_url;
  std::string branch;
  std::optional<std::uint64_t> last_sync_at;
  std::vector<std::string> uncommitted;  // chips with changes not yet committed
  std::vector<std::string> unsent;       // chips with changes the remote lacks (uncommitted included)
  std::vector<std::string> incoming;     // chips changed on the remote, as of the last fetch
};

// What a sync would send and receive; asks nothing of the remote.
Result<SyncStatus> library_sync_status(const fs::path& root);

// The merge driver git runs on a side file (`merge-file %O %A %B %P`):
// merges into `ours`. Returns false on a conflict (this side's file stays,
// both versions are kept aside beside `path` in the work tree).
struct DriverResult {
  bool clean = true;
  std::vector<std::string> messages;
};
Result<DriverResult> merge_driver(const fs::path& base, const fs::path& ours, const fs::path& theirs,
                                  const std::string& path, const fs::path& work_tree);

}  // namespace pw::library_sync
