// The library's git repository as the sync sees it: each question or change
// is one run of the system `git` (command lines from tools/git_commands),
// and a failing run is an error carrying what git said.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace pw::library_sync {

namespace fs = std::filesystem;

// One entry of a tree: "100644", "100755", "120000" or "160000", and its id.
struct TreeEntry {
  std::string mode;
  std::string id;
  bool operator==(const TreeEntry&) const = default;
};

// A path that differs between two trees; an absent side is no entry.
struct PathChange {
  std::string path;
  std::optional<TreeEntry> before, after;
};

// A line of `git status`: the two status letters and the path.
struct WorkTreeChange {
  char staged = ' ';
  char unstaged = ' ';
  std::string path;
};

class GitRepo {
 public:
  explicit GitRepo(fs::path root) : root_(std::move(root)) {}
  const fs::path& root() const { return root_; }
  fs::path git_dir() const { return root_ / ".git"; }

  // Runs git; a non-zero exit is an error carrying git's own message.
  Result<std::string> run(const std::vector<std::string>& argv, const ProcessOptions& options = {}) const;
  // Runs git and hands back whatever it answered (a start failure is the error).
  Result<ProcessOutput> try_run(const std::vector<std::string>& argv, const ProcessOptions& options = {}) const;

  // The commit a revision names, or nullopt when there is none.
  std::optional<std::string> commit_of(const std::string& rev) const;
  // `read_only`: the index is not refreshed (and not locked), so a status
  // asked while a sync runs never gets in its way.
  Result<std::vector<WorkTreeChange>> status(bool read_only = false) const;
  Result<std::vector<PathChange>> diff(const std::string& from, const std::string& to) const;
  // Paths under `path` in `tree`, with their entries.
  Result<std::map<std::string, TreeEntry>> list(const std::string& tree, const std::string& path) const;
  // The contents of blobs by id (each asked once); ids that are no blob are left out.
  Result<std::map<std::string, std::string>> read_blobs(const std::vector<std::string>& ids) const;
  // The size of each blob by id.
  Result<std::map<std::string, std::uint64_t>> blob_sizes(const std::vector<std::string>& ids) const;
  std::optional<std::string> read_blob_at(const std::string& commit, const std::string& path) const;
  Result<std::string> write_blob(const std::string& content) const;
  // Sets index entries of the index file `index` (the repository's own when
  // empty): an entry per path, or its removal.
  Status set_index_entries(const std::vector<std::pair<std::string, std::optional<TreeEntry>>>& entries,
                           const fs::path& index = {}) const;

 private:
  fs::path root_;
};

// The environment a git run gets on top of ours: never a prompt on a
// terminal the agent does not have.
ProcessOptions git_options(std::optional<std::string> stdin_data = std::nullopt);

}  // namespace pw::library_sync
