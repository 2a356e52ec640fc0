// Moves the library's branch and its files from one commit to another (a
// fast-forward or a merge commit). A journal in the repository is written
// first and removed last, so a sync killed on the way is finished by the
// next one. Files are replaced one by one by an atomic rename under each
// file's own lock: a command reading the library sees every file either as
// it was or as it will be. A file some command changed after the sync
// committed it is merged again, never overwritten.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "library_sync/git_repo.h"

namespace pw::library_sync {

// What one chip folder received.
struct ChipArrival {
  std::string chip;
  std::vector<std::string> added, changed, removed;
  std::size_t ledger_entries = 0;  // new entries in its ledger
  std::vector<std::string> kept_local;  // changed here meanwhile: merged or kept beside
};

// Moves `ref` (checked out) from `from` ("" when it has no commit yet) to `to`.
Result<std::vector<ChipArrival>> advance_work_tree(const GitRepo& repo, const std::string& ref,
                                                   const std::string& from, const std::string& to);

// Finishes the move a killed sync left in its journal; nothing when none.
Result<std::vector<ChipArrival>> finish_interrupted_advance(const GitRepo& repo);

}  // namespace pw::library_sync
