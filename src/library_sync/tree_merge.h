// Joins two histories of the library into one merge commit without touching
// the work tree: the merged tree is built in a private index, so the library
// the other commands read is never half-merged. Paths changed on one side
// take that side; paths changed on both go through the merge rules of
// side_file_merge, and two different versions of another file keep both (the
// other side's as a per-origin variant with its provenance record).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "library_sync/git_repo.h"

namespace pw::library_sync {

// Something a merge decided that the user should hear about.
struct MergeNote {
  std::string chip;  // the chip folder ("" for files outside one)
  std::string text;
  bool warning = false;
};

struct TreeMerge {
  std::string commit;
  std::vector<MergeNote> notes;
};

// The merge commit of `ours` and `theirs` (parents in that order) over their
// common ancestor `base` (none: two histories that share nothing).
Result<TreeMerge> merge_commits(const GitRepo& repo, const std::optional<std::string>& base, const std::string& ours,
                                const std::string& theirs, const std::string& message);

// The chip folder of a library path ("" for a file at the root).
std::string chip_of(const std::string& path);

}  // namespace pw::library_sync
