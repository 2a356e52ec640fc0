// The command lines of the system `git` that a shared library runs. Every
// command names the library's work tree with -C and reads path arguments
// literally (an MPN may hold "*" or "["); values from outside (the remote
// URL, messages, paths) are always single arguments, never options.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pw::tools::git {

using Argv = std::vector<std::string>;
namespace fs = std::filesystem;

// The tree with no entries: the base of two histories that share nothing.
inline constexpr const char* kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

Argv init(const fs::path& repo, const std::string& branch);
Argv config_set(const fs::path& repo, const std::string& key, const std::string& value);
Argv config_get(const fs::path& repo, const std::string& key);
Argv remote_add(const fs::path& repo, const std::string& remote, const std::string& url);
Argv remote_url(const fs::path& repo, const std::string& remote);
// Who the commits are by; fails when no name or e-mail is configured.
Argv author_ident(const fs::path& repo);
// The commit a revision names, or a failure when there is none.
Argv resolve_commit(const fs::path& repo, const std::string& rev);
Argv current_branch(const fs::path& repo);
Argv set_head_branch(const fs::path& repo, const std::string& branch);
// Every changed, added, removed and untracked path, NUL-separated.
Argv status(const fs::path& repo);
// Stages everything under `path` (new, changed and removed files).
Argv add_all(const fs::path& repo, const std::string& path);
// Commits what is staged under `path` only, without hooks.
Argv commit_path(const fs::path& repo, const std::string& path, const std::string& message);
// Commits what is staged (all of it), without hooks.
Argv commit_all(const fs::path& repo, const std::string& message);
Argv fetch(const fs::path& repo, const std::string& remote, const std::string& branch);
Argv push(const fs::path& repo, const std::string& remote, const std::string& branch);
// The remote's default branch: ls-remote --symref <remote> HEAD.
Argv remote_head(const fs::path& repo, const std::string& remote);
Argv merge_base(const fs::path& repo, const std::string& a, const std::string& b);
// Changed paths between two trees, with modes and blob ids, NUL-separated.
Argv diff_tree(const fs::path& repo, const std::string& from, const std::string& to);
// Every path of a tree under `path` with mode and id, NUL-separated.
Argv list_tree(const fs::path& repo, const std::string& tree, const std::string& path);
// Object ids on standard input, contents (or sizes) on standard output.
Argv cat_file_batch(const fs::path& repo);
Argv cat_file_batch_check(const fs::path& repo);
// Stores standard input as a blob and prints its id.
Argv hash_object_write(const fs::path& repo);
// Index changes on standard input ("mode id\tpath", NUL-terminated).
Argv update_index_info(const fs::path& repo);
// Records the file times of index entries whose files match them, so later
// status runs need not read those files again.
Argv refresh_index(const fs::path& repo);
Argv read_tree(const fs::path& repo, const std::string& tree);
Argv write_tree(const fs::path& repo);
Argv commit_tree(const fs::path& repo, const std::string& tree, const std::vector<std::string>& parents,
                 const std::string& message);
// Moves `ref` to `to` only when it still points at `from`.
Argv update_ref(const fs::path& repo, const std::string& ref, const std::string& to, const std::string& from);
Argv fsck(const fs::path& repo);

}  // namespace pw::tools::git
