/*
 * Builds the argument vectors of the git commands the shared library runs; nothing here runs them.
 * Every builder goes through the private helper in, which puts the work tree and the global
 * options first and the command's own words after them. Values from callers are always separate
 * elements. Besides everyday commands, it covers git's lower-level steps: writing blobs, feeding
 * the index, writing trees and commits, and a conditional ref move. The header notes which of
 * these read standard input.
 */
#include "tools/git_commands.h"

namespace pw::tools::git {

namespace {

// git -C <repo> with paths taken literally and names printed unquoted.
// Every status here lists untracked files one by one; git keeps its cache
// of untracked files for that mode only when its setting says so, and without
// the cache a status reads every folder of a library of thousands of chips.
Argv in(const fs::path& repo, std::initializer_list<std::string> args) {
  // The -c settings hold for this one invocation. core.quotepath=off prints paths with non-ASCII
  // bytes as they are, so parsed status and tree output matches the names on disk.
  Argv argv{"git", "-C", repo.string(), "--literal-pathspecs", "-c", "core.quotepath=off",
            "-c", "status.showUntrackedFiles=all"};
  // The command words are appended after every global option, because git reads options placed
  // before the subcommand as its own.
  argv.insert(argv.end(), args);
  return argv;
}

}  // namespace

// -b names the first branch explicitly, so the result does not depend on the user's configured
// default.
Argv init(const fs::path& repo, const std::string& branch) { return in(repo, {"init", "-q", "-b", branch}); }

Argv config_set(const fs::path& repo, const std::string& key, const std::string& value) {
  // --local writes to this repository's config only, never the user's or the system file.
  return in(repo, {"config", "--local", key, value});
}

// config --get exits non-zero when the key is unset, which lets a caller tell an unset key from an
// empty value.
Argv config_get(const fs::path& repo, const std::string& key) { return in(repo, {"config", "--get", key}); }

Argv remote_add(const fs::path& repo, const std::string& remote, const std::string& url) {
  return in(repo, {"remote", "add", remote, url});
}

Argv remote_url(const fs::path& repo, const std::string& remote) {
  return in(repo, {"remote", "get-url", remote});
}

Argv author_ident(const fs::path& repo) { return in(repo, {"var", "GIT_AUTHOR_IDENT"}); }

Argv resolve_commit(const fs::path& repo, const std::string& rev) {
  // The ^{commit} suffix peels a tag to its commit and rejects a revision naming a tree or blob.
  // With -q and --verify, an unknown revision gives a silent non-zero exit.
  return in(repo, {"rev-parse", "-q", "--verify", rev + "^{commit}"});
}

// With -q, a detached HEAD gives a silent non-zero exit rather than an error. --short strips
// refs/heads/ from the printed name.
Argv current_branch(const fs::path& repo) { return in(repo, {"symbolic-ref", "-q", "--short", "HEAD"}); }

Argv set_head_branch(const fs::path& repo, const std::string& branch) {
  return in(repo, {"symbolic-ref", "HEAD", "refs/heads/" + branch});
}

Argv status(const fs::path& repo) {
  // --no-renames reports a rename as a removal plus an addition, so each NUL-separated entry
  // carries exactly one path.
  return in(repo, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--no-renames"});
}

// -A also stages deletions. The -- keeps a path beginning with a dash from being read as an
// option.
Argv add_all(const fs::path& repo, const std::string& path) { return in(repo, {"add", "-A", "--", path}); }

Argv commit_path(const fs::path& repo, const std::string& path, const std::string& message) {
  // --no-verify skips hooks and --no-gpg-sign overrides any signing setting, so the commit never
  // waits on the user. The path after -- limits the commit to that path.
  return in(repo, {"commit", "-q", "--no-verify", "--no-gpg-sign", "-m", message, "--", path});
}

Argv commit_all(const fs::path& repo, const std::string& message) {
  return in(repo, {"commit", "-q", "--no-verify", "--no-gpg-sign", "-m", message});
}

Argv fetch(const fs::path& repo, const std::string& remote, const std::string& branch) {
  // The leading + forces the tracking ref to the fetched tip even if the remote history was
  // rewritten. Example: remote origin and branch main give
  // +refs/heads/main:refs/remotes/origin/main.
  return in(repo, {"fetch", "-q", "--no-tags", "--no-recurse-submodules", remote,
                   "+refs/heads/" + branch + ":refs/remotes/" + remote + "/" + branch});
}

Argv push(const fs::path& repo, const std::string& remote, const std::string& branch) {
  // HEAD:refs/heads/<branch> pushes the current commit whatever the local branch is called.
  // --porcelain makes the per-ref result machine-readable.
  return in(repo, {"push", "--porcelain", "--no-verify", remote, "HEAD:refs/heads/" + branch});
}

Argv remote_head(const fs::path& repo, const std::string& remote) {
  // --symref adds a line naming the ref the remote HEAD points at, and that line is where the
  // default branch is read from.
  return in(repo, {"ls-remote", "--symref", remote, "HEAD"});
}

Argv merge_base(const fs::path& repo, const std::string& a, const std::string& b) {
  return in(repo, {"merge-base", a, b});
}

Argv diff_tree(const fs::path& repo, const std::string& from, const std::string& to) {
  // -r descends into subtrees so every file is listed. --no-commit-id drops the header line
  // diff-tree prints when given commits.
  return in(repo, {"diff-tree", "-r", "-z", "--no-renames", "--no-commit-id", from, to});
}

Argv list_tree(const fs::path& repo, const std::string& tree, const std::string& path) {
  return in(repo, {"ls-tree", "-r", "-z", tree, "--", path});
}

Argv cat_file_batch(const fs::path& repo) { return in(repo, {"cat-file", "--batch"}); }

Argv cat_file_batch_check(const fs::path& repo) { return in(repo, {"cat-file", "--batch-check"}); }

Argv hash_object_write(const fs::path& repo) { return in(repo, {"hash-object", "-w", "--stdin"}); }

Argv update_index_info(const fs::path& repo) { return in(repo, {"update-index", "-z", "--index-info"}); }

Argv refresh_index(const fs::path& repo) { return in(repo, {"update-index", "-q", "--refresh"}); }

Argv read_tree(const fs::path& repo, const std::string& tree) { return in(repo, {"read-tree", tree}); }

Argv write_tree(const fs::path& repo) { return in(repo, {"write-tree"}); }

Argv commit_tree(const fs::path& repo, const std::string& tree, const std::vector<std::string>& parents,
                 const std::string& message) {
  // The tree comes first, then each parent as its own -p pair. No parents make a root commit, and
  // two make a merge.
  Argv argv = in(repo, {"commit-tree", "--no-gpg-sign", tree});
  for (const auto& p : parents) {
    argv.push_back("-p");
    argv.push_back(p);
  }
  argv.push_back("-m");
  argv.push_back(message);
  return argv;
}

Argv update_ref(const fs::path& repo, const std::string& ref, const std::string& to, const std::string& from) {
  // Passing the old value makes the move conditional: git refuses if the ref has moved since. The
  // -m text goes into the reflog.
  return in(repo, {"update-ref", "-m", "library sync", ref, to, from});
}

// --no-progress keeps the output free of progress lines, so only findings are printed.
Argv fsck(const fs::path& repo) { return in(repo, {"fsck", "--no-progress", "--strict"}); }

}  // namespace pw::tools::git
