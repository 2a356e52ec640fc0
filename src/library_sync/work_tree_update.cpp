/*
 * Moves a branch, its index and the work tree from one commit to another while keeping edits made
 * in the work tree since the sync committed. advance_work_tree first writes a journal of ref, from
 * and to into the git directory, then apply moves the ref by compare-and-swap on from. apply then
 * diffs the two commits, reads blobs in size-bounded batches, brings each path up to date through
 * update_path, gathers per-chip arrivals, updates the index and deletes the journal.
 * finish_interrupted_advance replays a journal a killed run left behind; because apply accepts a
 * ref already at to, the replay still finishes the files.
 */
#include "library_sync/work_tree_update.h"

#include <unistd.h>

#include <map>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/file_lock.h"
#include "core/json_text.h"
#include "library/chip_layout.h"
#include "library_sync/side_file_merge.h"
#include "library_sync/tree_merge.h"
#include "tools/git_commands.h"

namespace pw::library_sync {

namespace git = tools::git;

namespace {

// Blobs are read in batches of about this many bytes, so a first sync that
// brings a whole library never holds it in memory at once.
constexpr std::uint64_t kBatchBytes = 64ull << 20;

fs::path journal_path(const GitRepo& repo) { return repo.git_dir() / "partwell-sync-journal.json"; }

std::string name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_blob(const std::optional<TreeEntry>& e) { return e && (e->mode == "100644" || e->mode == "100755"); }

using Blobs = std::map<std::string, std::string>;

std::optional<std::string> text_of(const Blobs& blobs, const std::optional<TreeEntry>& e) {
  if (!is_blob(e)) return std::nullopt;
  auto it = blobs.find(e->id);
  if (it == blobs.end()) return std::nullopt;
  return it->second;
}

// Brings one path to its new state. Returns whether a local change was kept.
Result<bool> update_path(const GitRepo& repo, const PathChange& change, const Blobs& blobs) {
  fs::path file = repo.root() / change.path;
  std::error_code ec;
  // symlink_status looks at a link itself rather than its target.
  auto link = fs::symlink_status(file, ec);
  bool exists = !ec && fs::exists(link);
  // Links and sub-repositories are left as they are: nothing of a chip is
  // written through a link.
  if ((exists && fs::is_symlink(link)) || (change.after && !is_blob(change.after) && change.after->mode != "120000"))
    return false;
  // An arriving link is created only where nothing exists. Its target is the blob's text, looked
  // up with a regular-file mode so text_of accepts it. Links never count as kept local changes.
  if (change.after && change.after->mode == "120000") {
    if (exists) return false;
    auto target = text_of(blobs, TreeEntry{"100644", change.after->id});
    if (!target) return false;
    (void)make_directories(file.parent_path());
    fs::create_symlink(*target, file, ec);
    return false;
  }
  if (!change.after && !exists) return false;
  if (auto made = make_directories(file.parent_path()); !made) return made.error();
  auto before = text_of(blobs, change.before), after = text_of(blobs, change.after);
  if (change.after && !after) return Error(fmt::format("git could not read the new version of {}", change.path));
  // Executable blobs are written with execute bits.
  mode_t mode = change.after && change.after->mode == "100755" ? 0777 : 0666;
  // The read, compare and write run inside locked_update, so a command writing the same file at
  // that moment does not slip in between them.
  return locked_update(file, [&]() -> Result<bool> {
    std::optional<std::string> current = exists ? read_file(file) : std::nullopt;
    // Already in the new state, including both being absent.
    if (current == after) return false;
    // Untouched since the commit being left, so the new version replaces it or it is removed.
    if (current == before) {
      if (after) {
        if (auto written = write_file_atomic(file, *after, mode); !written) return written.error();
      } else {
        fs::remove(file, ec);
      }
      return false;
    }
    // Some command changed the file after the sync committed it.
    if (!current) {  // removed here meanwhile: the new version comes back
      if (auto written = write_file_atomic(file, *after, mode); !written) return written.error();
      return false;
    }
    if (!after) return true;  // removed there, changed here: it stays
    FileKind kind = file_kind(change.path);
    // For a side file, the commit being left is the base and the local file is ours, so both edits
    // combine. If either side fails to parse, the arriving version is written beside the file
    // under its conflict name.
    if (is_side_file(kind)) {
      MergedText merged = merge_side_file(kind, before, *current, *after);
      if (merged.conflict) {
        if (auto kept = write_file_atomic(file.parent_path() / conflict_copy_name(name_of(change.path), *after), *after);
            !kept)
          return kept.error();
      } else if (merged.text != *current) {
        if (auto written = write_file_atomic(file, merged.text, mode); !written) return written.error();
      }
      return true;
    }
    // A derived file keeps the local version.
    if (kind == FileKind::Derived) return true;
    std::string chip = chip_of(change.path);
    // Any other file keeps its name locally; the arriving version goes beside it under "other-"
    // plus the first eight characters of its blob id.
    std::string variant = chip_file::origin_variant(chip, name_of(change.path), "other-" + change.after->id.substr(0, 8));
    if (auto kept = write_file_atomic(file.parent_path() / variant, *after, mode); !kept) return kept.error();
    return true;
  });
}

Result<std::vector<ChipArrival>> apply(const GitRepo& repo, const std::string& ref, const std::string& from,
                                       const std::string& to) {
  // The branch first (only from where the journal says it was).
  auto current = repo.commit_of(ref);
  // update-ref is given from as the old value, so it moves the branch only from there. A branch
  // already at to means an earlier run moved it and only the files remain.
  if (current.value_or("") == from) {
    auto moved = repo.run(git::update_ref(repo.root(), ref, to, from), git_options());
    if (!moved) return moved.error();
  } else if (current.value_or("") != to) {
    std::error_code ec;
    fs::remove(journal_path(repo), ec);
    return Error(fmt::format("the library's branch moved while a sync was updating it (now {}); nothing was changed",
                             current.value_or("none")));
  }

  auto changes = repo.diff(from.empty() ? git::kEmptyTree : from, to);
  if (!changes) return changes.error();
  std::vector<std::string> ids;
  for (const auto& c : *changes)
    for (const auto* e : {&c.before, &c.after})
      if (*e && (is_blob(*e) || (*e)->mode == "120000")) ids.push_back((*e)->id);
  auto sizes = repo.blob_sizes(ids);
  if (!sizes) return sizes.error();

  std::map<std::string, ChipArrival> arrivals;
  std::size_t next = 0;
  while (next < changes->size()) {
    // One batch of paths whose old and new versions fit the budget.
    std::vector<std::string> batch_ids;
    std::uint64_t bytes = 0;
    std::size_t end = next;
    // A batch takes at least one path and grows until the bytes reach kBatchBytes, so an oversized
    // change forms a batch of its own. Example: sizes of 40, 30 and 10 MiB give a first batch of
    // 40 + 30 and a second of 10.
    while (end < changes->size() && (end == next || bytes < kBatchBytes)) {
      for (const auto* e : {&(*changes)[end].before, &(*changes)[end].after})
        if (*e) {
          batch_ids.push_back((*e)->id);
          auto s = sizes->find((*e)->id);
          // A blob of unknown size counts as zero bytes.
          bytes += s == sizes->end() ? 0 : s->second;
        }
      ++end;
    }
    auto blobs = repo.read_blobs(batch_ids);
    if (!blobs) return blobs.error();
    for (std::size_t i = next; i < end; ++i) {
      const PathChange& c = (*changes)[i];
      auto kept = update_path(repo, c, *blobs);
      if (!kept) return kept.error().context(fmt::format("updating {}", c.path));
      ChipArrival& a = arrivals[chip_of(c.path)];
      a.chip = chip_of(c.path);
      std::string name = name_of(c.path);
      if (!c.before) a.added.push_back(name);
      else if (!c.after) a.removed.push_back(name);
      else a.changed.push_back(name);
      if (*kept) a.kept_local.push_back(name);
      // Only info.json adds ledger counts, comparing its old and new ledgers.
      if (name == chip_file::kInfo) a.ledger_entries += new_ledger_entries(text_of(*blobs, c.before), text_of(*blobs, c.after));
    }
    next = end;
  }

  // The index learns the new versions (without their file times, so the next
  // status looks at these few files again).
  std::vector<std::pair<std::string, std::optional<TreeEntry>>> entries;
  for (const auto& c : *changes) entries.emplace_back(c.path, c.after);
  if (auto set = repo.set_index_entries(entries); !set) return set.error();
  (void)repo.try_run(git::refresh_index(repo.root()), git_options());  // files changed here meanwhile say "needs update"

  std::error_code ec;
  // The journal goes last, after the files and the index, so a kill before this point replays.
  fs::remove(journal_path(repo), ec);
  std::vector<ChipArrival> out;
  for (auto& [chip, a] : arrivals) out.push_back(std::move(a));
  return out;
}

}  // namespace

Result<std::vector<ChipArrival>> advance_work_tree(const GitRepo& repo, const std::string& ref,
                                                   const std::string& from, const std::string& to) {
  // The journal is written before anything moves, so a run killed at any later point can be
  // finished.
  Json journal{{"ref", ref}, {"from", from}, {"to", to}};
  if (auto written = write_json_file(journal_path(repo), journal); !written) return written.error();
  return apply(repo, ref, from, to);
}

Result<std::vector<ChipArrival>> finish_interrupted_advance(const GitRepo& repo) {
  auto value = read_json_value(journal_path(repo));
  if (!value) {
    std::error_code ec;
    fs::remove(journal_path(repo), ec);  // a journal cut short never moved anything
    return std::vector<ChipArrival>{};
  }
  const std::string* ref = json_string(*value, "ref");
  const std::string* from = json_string(*value, "from");
  const std::string* to = json_string(*value, "to");
  // A journal missing any field is dropped and nothing is replayed.
  if (!ref || !from || !to) {
    std::error_code ec;
    fs::remove(journal_path(repo), ec);
    return std::vector<ChipArrival>{};
  }
  return apply(repo, *ref, *from, *to);
}

}  // namespace pw::library_sync
