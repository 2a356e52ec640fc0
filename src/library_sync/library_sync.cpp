/*
 * Keeps a shared library in step with one git remote. share_library sets up the repository, the
 * remote, the git configuration and a first commit of the whole library; sync_library only checks
 * that a moved program is still the merge driver. Both take the library-wide file lock, clear git
 * lock files left by killed runs, and then go through run_sync: finish an interrupted advance,
 * rewrite the root files, commit each chip on its own, then fetch, merge or fast-forward and push
 * in rounds. library_sync_status reads the same state without the lock. merge_driver settles one
 * file given its base, this side, the other side and its path.
 */
#include "library_sync/library_sync.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/content_hash.h"

#include "core/environment.h"
#include "core/file_io.h"
#include "core/file_lock.h"
#include "core/json_text.h"
#include "library/chip_layout.h"
#include "library/chip_listing.h"
#include "library_sync/git_repo.h"
#include "library_sync/side_file_merge.h"
#include "sourcing/chain_entry.h"
#include "tools/git_commands.h"

namespace pw::library_sync {

namespace git = tools::git;

namespace {

constexpr const char* kDriver = "partwell";

// Strips only trailing newlines and carriage returns, not spaces, so git's one-line answers
// compare as plain text, e.g. "abc\r\n" becomes "abc".
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Wraps the text in single quotes and turns each embedded quote into close, escaped quote, reopen:
// it's becomes 'it'\''s'. git runs the driver line through a shell, so a program path with spaces
// or quotes must survive that.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted.push_back(c);
  }
  return quoted + "'";
}

// Kept inside .git, so it is never tracked and never travels with the library; it holds
// last_sync_at.
fs::path state_path(const GitRepo& repo) { return repo.git_dir() / "partwell-sync-state.json"; }

// The remote-tracking ref a fetch of `branch` updates, e.g. refs/remotes/<kRemote>/main.
std::string remote_ref(const std::string& branch) { return fmt::format("refs/remotes/{}/{}", kRemote, branch); }

// The last path component; a path without a slash is returned whole, so "chip/a.json" gives
// "a.json".
std::string name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The two files a shared library keeps at its root; written when they differ.
Status write_root_files(const fs::path& root) {
  // An unchanged file is left alone; a missing or different one is replaced atomically, and the
  // first failed write stops the loop.
  for (const auto& [name, text] : {std::pair{".gitattributes", gitattributes_text()},
                                   std::pair{".gitignore", gitignore_text()}}) {
    if (read_file(root / name) == text) continue;
    if (auto written = write_file_atomic(root / name, text); !written) return written.error();
  }
  return success();
}

// The merge driver and the committer, set in the repository's own
// configuration. `full` sets everything; otherwise only a moved program is
// mended (the cheap check every sync makes).
Status configure(const GitRepo& repo, const fs::path& program, bool full) {
  // git fills %O, %A, %B and %P with the base, this side, the other side and the path; the merged
  // result is expected back in the %A file.
  std::string driver = shell_quoted(program.string()) + " merge-file %O %A %B %P";
  auto current = repo.try_run(git::config_get(repo.root(), "merge.partwell.driver"), git_options());
  // The cheap path: with `full` false and the stored driver equal to this program's line, nothing
  // is written. Any failure to read the key falls through to setting everything.
  if (!full && current && current->success() && trimmed(current->out) == driver) return success();
  std::vector<std::pair<std::string, std::string>> settings{
      {"merge.partwell.name", "ruvo-partwell library files"},
      {"merge.partwell.driver", driver},
      {"core.untrackedCache", "true"},
      // Housekeeping runs inside the sync, never detached past it.
      {"gc.autoDetach", "false"},
  };
  // Commits need a name; a machine without one gets this user on this host.
  auto ident = repo.try_run(git::author_ident(repo.root()), git_options());
  // No identity git can build: a name and address are made from USER (or "engineer") and the host
  // name.
  if (!ident || !ident->success()) {
    std::string user = env_raw("USER").value_or("engineer");
    // The buffer starts as "localhost" with its remaining bytes zero, and gethostname gets one
    // byte less, so the last byte stays a terminator even when a long name is cut off.
    char host[256] = "localhost";
    gethostname(host, sizeof host - 1);
    settings.emplace_back("user.name", fmt::format("{} on {}", user, host));
    settings.emplace_back("user.email", fmt::format("{}@{}", user, host));
  }
  // Settings are written in order; the first failure returns and leaves the earlier ones in place.
  for (const auto& [key, value] : settings)
    if (auto set = repo.run(git::config_set(repo.root(), key, value), git_options()); !set) return set.error();
  return success();
}

// Lock files of git runs that were killed: the library-wide lock is ours,
// so no other sync is running, and a lock left behind would stop every
// later git run in this repository.
void clear_stale_git_locks(const GitRepo& repo, const std::string& branch) {
  // Each removal is best effort: a missing file just sets `ec`, which is not looked at. The
  // scratch index partwell-merge.index and its lock go with the lock files.
  std::error_code ec;
  for (const fs::path& lock :
       {repo.git_dir() / "index.lock", repo.git_dir() / "HEAD.lock", repo.git_dir() / "config.lock",
        repo.git_dir() / "packed-refs.lock", repo.git_dir() / "shallow.lock",
        repo.git_dir() / "refs" / "heads" / (branch + ".lock"),
        repo.git_dir() / "refs" / "remotes" / kRemote / (branch + ".lock"), repo.git_dir() / "partwell-merge.index",
        repo.git_dir() / "partwell-merge.index.lock"})
    fs::remove(lock, ec);
}

// Up to six names joined with commas, the rest only counted: eight names give "a, b, c, d, e, f
// and 2 more".
std::string describe_names(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 6;
  std::vector<std::string> shown(names.begin(), names.begin() + std::min(names.size(), kShown));
  std::string text = fmt::format("{}", fmt::join(shown, ", "));
  if (names.size() > kShown) text += fmt::format(" and {} more", names.size() - kShown);
  return text;
}

// The first line of a chip's commit: what was added, changed and removed,
// and how many ledger entries are new.
std::string commit_summary(const std::string& chip, const std::vector<std::string>& added,
                           const std::vector<std::string>& changed, const std::vector<std::string>& removed,
                           std::size_t ledger_entries) {
  // Only non-empty parts appear, joined by "; ". Chip "x" with one added file "a" and two new
  // entries gives "x: added a; 2 ledger entries"; the root group is named "library files".
  std::vector<std::string> parts;
  if (!added.empty()) parts.push_back("added " + describe_names(added));
  if (!changed.empty()) parts.push_back("changed " + describe_names(changed));
  if (!removed.empty()) parts.push_back("removed " + describe_names(removed));
  if (ledger_entries > 0) parts.push_back(fmt::format("{} ledger entr{}", ledger_entries, ledger_entries == 1 ? "y" : "ies"));
  return fmt::format("{}: {}", chip.empty() ? "library files" : chip, fmt::join(parts, "; "));
}

// The ledger entries of the work tree's info.json that the last commit lacks.
std::vector<ChainEntry> new_entries(const GitRepo& repo, const std::string& chip) {
  // The chip's info file; read_blob_at yields nullopt when HEAD lacks it, so every entry of a new
  // chip counts as new.
  std::string path = chip + "/" + std::string(chip_file::kInfo);
  auto before = repo.read_blob_at("HEAD", path);
  auto after = read_file(repo.root() / path);
  std::vector<ChainEntry> added;
  // Any text that is absent, not JSON, not an object or without an array "fetched_via_chain" gives
  // no entries; array items that do not parse as a ChainEntry are skipped.
  auto ledger = [](const std::optional<std::string>& text) {
    std::vector<ChainEntry> entries;
    if (!text) return entries;
    auto value = parse_json(*text);
    if (!value || !value->is_object()) return entries;
    const Json* chain = json_member(*value, "fetched_via_chain");
    if (!chain || !chain->is_array()) return entries;
    for (const auto& e : *chain)
      if (auto entry = chain_entry_from_json(e)) entries.push_back(*entry);
    return entries;
  };
  auto old_entries = ledger(before);
  for (const auto& e : ledger(after)) {
    // An entry is known when one old entry matches it on all four of at, source, outcome and note;
    // the scan is over every old entry for each new one.
    bool known = std::any_of(old_entries.begin(), old_entries.end(), [&](const ChainEntry& o) {
      return o.at == e.at && o.source == e.source && o.outcome == e.outcome && o.note == e.note;
    });
    if (!known) added.push_back(e);
  }
  return added;
}

// Commits each chip's changes on its own.
Result<std::vector<ChipCommit>> commit_local_changes(const GitRepo& repo) {
  // A full status, not the read-only one: the lock is held, so refreshing the index does no harm
  // here.
  auto changes = repo.status();
  if (!changes) return changes.error();
  struct Group {
    std::vector<std::string> added, changed, removed, paths;
    bool info_changed = false;
  };
  std::map<std::string, Group> groups;
  for (const auto& c : *changes) {
    // Root files get the empty chip, so they form one group of their own; std::map puts that group
    // first and the chips in sorted order.
    std::string chip = chip_of(c.path);
    Group& g = groups[chip];
    // A root file is named by its whole path, a chip file only by its name within the chip.
    std::string name = chip.empty() ? c.path : name_of(c.path);
    // Untracked ('?') or staged as added means added; a deletion on either side means removed;
    // every other letter, renames included, counts as changed.
    if (c.staged == '?' || c.staged == 'A') g.added.push_back(name);
    else if (c.staged == 'D' || c.unstaged == 'D') g.removed.push_back(name);
    else g.changed.push_back(name);
    g.paths.push_back(c.path);
    // Only the chip's own info file triggers the ledger comparison; a root file of that name never
    // does.
    if (!chip.empty() && name == chip_file::kInfo) g.info_changed = true;
  }
  std::vector<ChipCommit> commits;
  for (auto& [chip, g] : groups) {
    std::vector<ChainEntry> entries;
    if (g.info_changed) entries = new_entries(repo, chip);
    std::string summary = commit_summary(chip, g.added, g.changed, g.removed, entries.size());
    std::string message = summary;
    if (!entries.empty()) {
      message += "\n";
      for (const auto& e : entries)
        message += fmt::format("\n{} {}{}", e.source, e.outcome, e.note ? " — " + *e.note : "");
    }
    // A chip is added as its whole folder, so new and deleted files inside it are staged too; the
    // root group adds each path it listed.
    std::vector<std::string> paths = chip.empty() ? g.paths : std::vector<std::string>{chip};
    for (const auto& path : paths)
      if (auto added = repo.run(git::add_all(repo.root(), path), git_options()); !added) return added.error();
    // The commit is limited to these paths, so staged changes of other chips stay out of this
    // chip's commit.
    auto argv = git::commit_path(repo.root(), paths.front(), message);
    argv.insert(argv.end(), paths.begin() + 1, paths.end());
    auto committed = repo.try_run(argv, git_options());
    if (!committed) return committed.error();
    // Nothing to commit after all (a file changed back): no commit, no report.
    if (!committed->success()) {
      // A non-zero exit that says "nothing" on either stream counts as nothing to commit; any
      // other failure reports git's stderr, or stdout when stderr is empty.
      if (committed->out.find("nothing") != std::string::npos || committed->err.find("nothing") != std::string::npos)
        continue;
      return Error(fmt::format("committing the changes of {} failed", chip.empty() ? "the library files" : chip))
          .caused_by(trimmed(committed->err.empty() ? committed->out : committed->err));
    }
    // The report carries the summary line only, not the ledger lines of the message.
    commits.push_back({chip, summary});
  }
  return commits;
}

// Falls back to kDefaultBranch when the command fails or prints nothing.
std::string current_branch(const GitRepo& repo) {
  auto out = repo.try_run(git::current_branch(repo.root()), git_options());
  if (out && out->success() && !trimmed(out->out).empty()) return trimmed(out->out);
  return kDefaultBranch;
}

// A failure to start git passes through; a non-zero exit means no remote named kRemote, which
// sync_library and library_sync_status read as not shared.
Result<std::string> remote_url(const GitRepo& repo) {
  auto out = repo.try_run(git::remote_url(repo.root(), kRemote), git_options());
  if (!out) return out.error();
  if (!out->success()) return Error("no remote");
  return trimmed(out->out);
}

// Whether a refused push is worth another round (the remote moved).
bool push_was_outrun(const ProcessOutput& out) {
  // Both streams are searched; any one of these signs means the ref moved, so exchange runs
  // another round instead of failing.
  std::string said = out.out + out.err;
  for (const char* sign : {"[rejected]", "fetch first", "non-fast-forward", "failed to update ref", "cannot lock ref",
                           "stale info", "incorrect old value"})
    if (said.find(sign) != std::string::npos) return true;
  return false;
}

// Folds arrivals into the report by chip: a new chip is appended, a known one gets the names it
// lacks and its ledger count summed, so an interrupted advance and later rounds leave one entry
// per chip.
void add_arrivals(SyncReport& report, std::vector<ChipArrival> arrivals) {
  for (auto& a : arrivals) {
    auto it = std::find_if(report.arrived.begin(), report.arrived.end(),
                           [&](const ChipArrival& r) { return r.chip == a.chip; });
    if (it == report.arrived.end()) {
      report.arrived.push_back(std::move(a));
      continue;
    }
    auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
      for (const auto& n : from)
        if (std::find(to.begin(), to.end(), n) == to.end()) to.push_back(n);
    };
    append(it->added, a.added);
    append(it->changed, a.changed);
    append(it->removed, a.removed);
    append(it->kept_local, a.kept_local);
    it->ledger_entries += a.ledger_entries;
  }
}

// Fetch, merge, push; again while the remote moves under us.
// Runs a git command that talks to the remote. The library lock is kept
// from it: a transport may leave helpers running long after (a credential
// cache daemon), and they must not hold the library.
Result<ProcessOutput> run_remote(const GitRepo& repo, FileLock& lock, const std::vector<std::string>& argv) {
  // Children lose the lock only for this run; it is handed back to children afterwards whatever
  // the outcome, as lock_library set it.
  lock.share_with_children(false);
  auto out = repo.try_run(argv, git_options());
  lock.share_with_children(true);
  return out;
}

Status exchange(const GitRepo& repo, FileLock& lock, SyncReport& report) {
  const std::string& branch = report.branch;
  std::string ref = "refs/heads/" + branch;
  // report.rounds ends as the number of rounds used. Each round fetches, brings HEAD up to date
  // with the remote and pushes; a push beaten by another sync leads to a fresh fetch.
  for (int round = 1; round <= kMaxSyncRounds; ++round) {
    report.rounds = round;
    auto fetched = run_remote(repo, lock, git::fetch(repo.root(), kRemote, branch));
    if (!fetched) return fetched.error();
    if (!fetched->success()) {
      std::string said = trimmed(fetched->err);
      // A fetch of a killed sync may still be finishing: wait for it, once per round.
      if (said.find("cannot lock ref") != std::string::npos && round < kMaxSyncRounds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        continue;
      }
      // A remote without the branch yet (an empty repository) is fine.
      if (said.find("couldn't find remote ref") == std::string::npos)
        return Error(fmt::format("fetching from {} failed", report.remote_url)).caused_by(said);
    }
    auto theirs = repo.commit_of(remote_ref(branch));
    auto ours = repo.commit_of("HEAD");
    // With no remote commit (empty remote) or both sides equal, nothing is merged.
    if (theirs && ours != theirs) {
      std::optional<std::string> base;
      if (ours) {
        auto b = repo.try_run(git::merge_base(repo.root(), *ours, *theirs), git_options());
        if (b && b->success()) base = trimmed(b->out);
      }
      // The remote commit is already an ancestor of ours: only a push is due.
      if (ours && base == theirs) {
        // Nothing new there.
      } else if (!ours || base == ours) {
        auto moved = advance_work_tree(repo, ref, ours.value_or(""), *theirs);
        if (!moved) return moved.error();
        add_arrivals(report, std::move(*moved));
      } else {
        // Diverged: the merge commit is built over `base`, which stays nullopt when the two sides
        // share no history, and the work tree is then moved to it.
        auto merged = merge_commits(repo, base, *ours, *theirs,
                                    fmt::format("Library sync: merged {} from {}", branch, report.remote_url));
        if (!merged) return merged.error();
        for (auto& note : merged->notes) report.notes.push_back(std::move(note));
        auto moved = advance_work_tree(repo, ref, *ours, merged->commit);
        if (!moved) return moved.error();
        add_arrivals(report, std::move(*moved));
      }
    }
    auto head = repo.commit_of("HEAD");
    report.head = head.value_or("");
    // Nothing to push when there is no HEAD or HEAD already equals the remote commit.
    if (!head || head == theirs) return success();
    auto pushed = run_remote(repo, lock, git::push(repo.root(), kRemote, branch));
    if (!pushed) return pushed.error();
    if (pushed->success()) {
      report.pushed = true;
      return success();
    }
    // A refusal that is not an outrun push ends the sync; an outrun one goes on to the next round.
    if (!push_was_outrun(*pushed))
      return Error(fmt::format("pushing to {} failed", report.remote_url))
          .caused_by(trimmed(pushed->err.empty() ? pushed->out : pushed->err));
  }
  // Reached only after kMaxSyncRounds rounds whose pushes were all outrun or whose fetches all hit
  // a locked ref.
  return Error(fmt::format("the remote kept moving: gave up after {} rounds of merging — run `ruvo-partwell library "
                           "sync` again",
                           kMaxSyncRounds));
}

// Written only after a successful exchange; library_sync_status reads it back.
Status record_sync_time(const GitRepo& repo, std::uint64_t now) {
  return write_json_file(state_path(repo), Json{{"last_sync_at", now}});
}

// The library-wide lock every share and sync holds from start to end.
Status lock_library(const fs::path& root, FileLock& lock) {
  // The root is created first so the lock file has a folder to live in.
  if (auto made = make_directories(root); !made) return made.error();
  if (auto taken = acquire_file_lock(root / "partwell-sync", lock); !taken) return taken.error();
  // A sync killed while git works on: the lock stays with git until it ends,
  // so the next sync never clears the lock files of a git still running.
  lock.share_with_children(true);
  return success();
}

Result<SyncReport> run_sync(const GitRepo& repo, FileLock& lock, SyncReport report, std::uint64_t now) {
  // An advance cut short is finished before anything is committed, so the work tree and HEAD agree
  // again; finished_interrupted is true when it brought arrivals.
  auto resumed = finish_interrupted_advance(repo);
  if (!resumed) return resumed.error();
  report.finished_interrupted = !resumed->empty();
  add_arrivals(report, std::move(*resumed));
  // Root files are written before committing so that changes to them go into the root group's
  // commit.
  if (auto written = write_root_files(repo.root()); !written) return written.error();
  auto committed = commit_local_changes(repo);
  if (!committed) return committed.error();
  for (auto& c : *committed) report.committed.push_back(std::move(c));
  // Local work is committed first, so exchange merges and pushes it with the remote's.
  if (auto exchanged = exchange(repo, lock, report); !exchanged) return exchanged.error();
  if (auto recorded = record_sync_time(repo, now); !recorded) return recorded.error();
  return report;
}

// Sorted, distinct chip names of the changed paths; root files show up as the empty name.
std::vector<std::string> chips_in(const std::vector<PathChange>& changes) {
  std::set<std::string> chips;
  for (const auto& c : changes) chips.insert(chip_of(c.path));
  return {chips.begin(), chips.end()};
}

}  // namespace

std::string gitattributes_text() {
  // `merge=partwell` sends every path to the configured driver, and `-text` stops git from
  // converting line endings.
  return "# Written by ruvo-partwell. Its library files are merged by the program itself\n"
         "# (`ruvo-partwell library sync`), never by lines, and kept byte for byte.\n"
         "* merge=partwell -text\n";
}

std::string gitignore_text() {
  return "# Written by ruvo-partwell: locks, half-written files and render markers stay on this machine.\n"
         ".*.lock\n"
         ".*.tmp-*\n"
         ".thumb-pending\n";
}

Result<SyncReport> share_library(const fs::path& root, const std::string& url, const fs::path& program,
                                 std::uint64_t now) {
  // An empty URL or one starting with '-' is refused, so it can never be read as an option of git.
  if (url.empty() || url.front() == '-')
    return Error(fmt::format("'{}' is no git remote: give the remote's URL or path", url));
  FileLock lock;
  if (auto locked = lock_library(root, lock); !locked) return locked.error();
  GitRepo repo(root);
  SyncReport report;
  report.remote_url = url;
  if (!fs::exists(repo.git_dir())) {
    if (auto made = repo.run(git::init(root, kDefaultBranch), git_options()); !made) return made.error();
    report.initialised = true;
  }
  // A remote that is already set must be this URL; otherwise it is added under kRemote.
  if (auto existing = remote_url(repo); existing) {
    if (*existing != url)
      return Error(fmt::format("the library is already shared with {} — keep syncing with `ruvo-partwell library "
                               "sync`, or change the remote with git itself",
                               *existing));
  } else if (auto added = repo.run(git::remote_add(root, kRemote, url), git_options()); !added) {
    return added.error();
  }
  report.branch = current_branch(repo);
  // Done only after the library lock is taken, so no other sync owns these lock files.
  clear_stale_git_locks(repo, report.branch);
  // A new repository takes the remote's branch name when the remote has one.
  if (!repo.commit_of("HEAD")) {
    // An answer containing "ref: refs/heads/trunk" followed by a tab gives "trunk". A failure to
    // start git is passed over and the local branch name stays.
    auto head = run_remote(repo, lock, git::remote_head(root, kRemote));
    if (head && head->success()) {
      const std::string prefix = "ref: refs/heads/";
      auto at = head->out.find(prefix);
      if (at != std::string::npos) {
        auto end = head->out.find('\t', at);
        std::string branch = head->out.substr(at + prefix.size(), end - at - prefix.size());
        if (!branch.empty() && branch != report.branch) {
          if (auto set = repo.run(git::set_head_branch(root, branch), git_options()); !set) return set.error();
          report.branch = branch;
        }
      }
    } else if (head && !head->success()) {
      return Error(fmt::format("the remote {} does not answer", url)).caused_by(trimmed(head->err));
    }
  }
  if (auto configured = configure(repo, program, true); !configured) return configured.error();
  // Sets the branch's upstream to kRemote and the same branch name there.
  for (const auto& [key, value] : {std::pair{"branch." + report.branch + ".remote", std::string(kRemote)},
                                   std::pair{"branch." + report.branch + ".merge", "refs/heads/" + report.branch}})
    if (auto set = repo.run(git::config_set(root, key, value), git_options()); !set) return set.error();
  if (auto written = write_root_files(root); !written) return written.error();
  if (!repo.commit_of("HEAD")) {
    // The first commit holds the whole library at once.
    auto chips = list_chip_dirs(root);
    // When listing the chip folders fails the message counts 0 chips: "Library shared: 0 chips".
    std::size_t count = chips ? chips->size() : 0;
    if (auto added = repo.run(git::add_all(root, "."), git_options()); !added) return added.error();
    auto committed = repo.run(git::commit_all(root, fmt::format("Library shared: {} chip{}", count, count == 1 ? "" : "s")),
                              git_options());
    if (!committed) return committed.error();
    report.committed.push_back({"", fmt::format("the whole library ({} chip{})", count, count == 1 ? "" : "s")});
  }
  auto synced = run_sync(repo, lock, std::move(report), now);
  if (!synced) return synced.error();
  return synced;
}

Result<SyncReport> sync_library(const fs::path& root, const fs::path& program, std::uint64_t now) {
  GitRepo repo(root);
  // Checked before the lock: without .git or a remote there is nothing to sync.
  if (!fs::exists(repo.git_dir()) || !remote_url(repo))
    return Error("the library is not shared yet — run `ruvo-partwell library share <URL>` first");
  FileLock lock;
  if (auto locked = lock_library(root, lock); !locked) return locked.error();
  SyncReport report;
  report.remote_url = *remote_url(repo);
  report.branch = current_branch(repo);
  clear_stale_git_locks(repo, report.branch);
  // Only the cheap check: a moved program gets the driver line and the rest rewritten.
  if (auto configured = configure(repo, program, false); !configured) return configured.error();
  return run_sync(repo, lock, std::move(report), now);
}

// Takes no lock and never fetches; an unshared library is a default status with `shared` left
// unset, not an error.
Result<SyncStatus> library_sync_status(const fs::path& root) {
  SyncStatus status;
  GitRepo repo(root);
  if (!fs::exists(repo.git_dir())) return status;
  auto url = remote_url(repo);
  if (!url) return status;
  status.shared = true;
  status.remote_url = *url;
  status.branch = current_branch(repo);
  if (auto state = read_json_value(state_path(repo)); state && state->is_object())
    status.last_sync_at = json_uint(*state, "last_sync_at");
  // The read-only status, so a sync running at the same time is not disturbed.
  auto changes = repo.status(true);
  if (!changes) return changes.error();
  std::set<std::string> uncommitted, unsent;
  for (const auto& c : *changes) uncommitted.insert(chip_of(c.path));
  // Uncommitted chips are also unsent.
  unsent = uncommitted;
  auto head = repo.commit_of("HEAD");
  auto theirs = repo.commit_of(remote_ref(status.branch));
  if (head) {
    std::optional<std::string> base;
    if (theirs) {
      auto b = repo.try_run(git::merge_base(root, *head, *theirs), git_options());
      if (b && b->success()) base = trimmed(b->out);
    }
    // Chips changed locally since the shared history; with no remote commit or no common base the
    // diff starts at the empty tree, so every chip at HEAD counts.
    auto sent = repo.diff(base.value_or(git::kEmptyTree), *head);
    if (!sent) return sent.error();
    for (const auto& chip : chips_in(*sent)) unsent.insert(chip);
    if (theirs) {
      // Chips the remote changed since the base, as of the last fetch, since only the
      // remote-tracking ref is read.
      auto coming = repo.diff(base.value_or(git::kEmptyTree), *theirs);
      if (!coming) return coming.error();
      status.incoming = chips_in(*coming);
    }
  }
  status.uncommitted.assign(uncommitted.begin(), uncommitted.end());
  status.unsent.assign(unsent.begin(), unsent.end());
  return status;
}

Result<DriverResult> merge_driver(const fs::path& base, const fs::path& ours, const fs::path& theirs,
                                  const std::string& path, const fs::path& work_tree) {
  DriverResult result;
  auto ours_text = read_file_or_error(ours);
  if (!ours_text) return ours_text.error().context(fmt::format("reading this side's {}", path));
  auto theirs_text = read_file_or_error(theirs);
  if (!theirs_text) return theirs_text.error().context(fmt::format("reading the other side's {}", path));
  // Identical sides need nothing: the result goes back as first built and no file is written.
  if (*ours_text == *theirs_text) return result;
  FileKind kind = file_kind(path);
  std::string name = name_of(path);
  fs::path folder = (work_tree / path).parent_path();
  if (is_side_file(kind)) {
    // The base may be absent (no common ancestor), and read_file's result is passed as it is.
    MergedText merged = merge_side_file(kind, read_file(base), *ours_text, *theirs_text);
    if (merged.conflict) {
      // On a conflict both sides are written beside the file under conflict_copy_name, and this
      // side's file is left untouched.
      for (const std::string* side : {&*ours_text, &*theirs_text})
        if (auto kept = write_file_atomic(folder / conflict_copy_name(name, *side), *side); !kept) return kept.error();
      result.clean = false;
      result.messages.push_back(fmt::format("{} does not read as JSON on one side: both versions are kept aside "
                                            "beside it",
                                            path));
      return result;
    }
    for (const auto& key : merged.kept_this_side)
      result.messages.push_back(fmt::format("{}: \"{}\" changed on both sides; this side's value stays, the other is "
                                            "recorded under \"sync_conflicts\"",
                                            path, key));
    // The merged text goes into the `ours` file, which git takes as the result; it is rewritten
    // only when it differs.
    if (merged.text != *ours_text)
      if (auto written = write_file_atomic(ours, merged.text); !written) return written.error();
    return result;
  }
  // Derived files keep this side's version and count as clean.
  if (kind == FileKind::Derived) return result;  // this side's picture stays
  if (chip_of(path).empty()) {
    // No conflict markers are written; the file keeps this side's text.
    result.clean = false;  // a file of the root: git leaves it to the user, unmarked
    return result;
  }
  // The other side's file is saved under a variant name carrying a 16-digit hex hash of its
  // content, so the same content always lands on the same name; this side keeps the original name
  // and the result is not marked unclean.
  std::string variant =
      chip_file::origin_variant(chip_of(path), name, fmt::format("other-{:016x}", content_hash(*theirs_text)));
  if (auto kept = write_file_atomic(folder / variant, *theirs_text); !kept) return kept.error();
  result.messages.push_back(fmt::format("two different {}: this side keeps the name, the other side's is kept as {}",
                                        path, variant));
  return result;
}

}  // namespace pw::library_sync
