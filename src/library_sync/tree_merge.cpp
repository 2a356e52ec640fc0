/*
 * Builds a merge commit of two library commits without touching the work tree. Merger::run diffs
 * the base against each side: a path changed on one side only takes that side's state, and paths
 * changed differently on both sides become clashes. A clashing side file goes through
 * merge_side_file, with an unparseable pair kept aside under conflict names. A clashing removal
 * keeps a fixed side. Any other clashing file keeps the other side's version as an origin-named
 * variant, whose provenance record then joins the chip's provenance map. Merger::build must follow
 * run: it loads ours into a private index, applies updates_, writes the tree and commits with
 * parents ours then theirs.
 */
#include "library_sync/tree_merge.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "core/json_text.h"
#include "import/provenance.h"
#include "library/chip_layout.h"
#include "library_sync/side_file_merge.h"
#include "tools/git_commands.h"

namespace pw::library_sync {

namespace git = tools::git;

namespace {

// Only regular and executable files count. Links and sub-repositories are never read as text or
// merged.
bool is_blob(const std::optional<TreeEntry>& e) { return e && (e->mode == "100644" || e->mode == "100755"); }

std::string name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path both sides changed to different states; each optional is empty where the path is absent
// on that side.
struct Clash {
  std::string path;
  std::optional<TreeEntry> base, ours, theirs;
};

// The origin word a file's provenance record gives it ("" when none).
std::string record_origin(const Json& record) {
  if (!record.is_object()) return "";
  Provenance p;
  // Empty or "unknown" fields are blanked before variant_origin picks the word.
  auto usable = [](const std::string* s) { return s && !s->empty() && *s != "unknown"; };
  const std::string* content = json_string(record, "content_origin");
  const std::string* discovery = json_string(record, "discovery_source");
  p.content_origin = usable(content) ? *content : "";
  p.discovery_source = usable(discovery) ? *discovery : "";
  return variant_origin(p);
}

class Merger {
 public:
  Merger(const GitRepo& repo, std::string ours, std::string theirs)
      : repo_(repo), ours_(std::move(ours)), theirs_(std::move(theirs)) {}

  Status run(const std::string& base, std::vector<MergeNote>& notes) {
    auto ours_changes = repo_.diff(base, ours_);
    if (!ours_changes) return ours_changes.error();
    auto theirs_changes = repo_.diff(base, theirs_);
    if (!theirs_changes) return theirs_changes.error();
    std::map<std::string, const PathChange*> mine;
    for (const auto& c : *ours_changes) mine[c.path] = &c;
    std::vector<Clash> clashes;
    for (const auto& c : *theirs_changes) {
      auto it = mine.find(c.path);
      // Changed only there: theirs is taken, and an empty after records a removal.
      if (it == mine.end()) {
        updates_[c.path] = c.after;
        continue;
      }
      // Both sides made the same change, which our tree already has.
      if (it->second->after == c.after) continue;
      clashes.push_back({c.path, c.before, it->second->after, c.after});
    }
    // With no clashes, updates_ already holds the whole merge and no blob is read.
    if (clashes.empty()) return success();

    // Everything the side files need, read at once.
    std::vector<std::string> ids;
    // Only side-file versions are read, in one batch; other clashing files are decided by id and
    // never read.
    for (const auto& c : clashes) {
      if (!is_side_file(file_kind(c.path))) continue;
      for (const auto* e : {&c.base, &c.ours, &c.theirs})
        if (is_blob(*e)) ids.push_back((*e)->id);
    }
    auto blobs = repo_.read_blobs(ids);
    if (!blobs) return blobs.error();
    auto text = [&](const std::optional<TreeEntry>& e) -> std::optional<std::string> {
      if (!is_blob(e)) return std::nullopt;
      auto it = blobs->find(e->id);
      if (it == blobs->end()) return std::nullopt;
      return it->second;
    };

    for (const auto& c : clashes) {
      std::string chip = chip_of(c.path), name = name_of(c.path);
      if (!c.theirs) continue;  // removed there, changed here: keep it
      if (!c.ours) {            // removed here, changed there: nothing is lost
        updates_[c.path] = c.theirs;
        continue;
      }
      FileKind kind = file_kind(c.path);
      if (is_side_file(kind) && is_blob(c.ours) && is_blob(c.theirs)) {
        auto ours_text = text(c.ours), theirs_text = text(c.theirs);
        if (!ours_text || !theirs_text) return Error(fmt::format("git could not read both versions of {}", c.path));
        MergedText merged = merge_side_file(kind, text(c.base), *ours_text, *theirs_text);
        if (merged.conflict) {
          // Both versions go aside under content-hash names while ours stays at the path, and a
          // warning names both copies.
          std::string mine_aside = conflict_copy_name(c.path, *ours_text);
          std::string other_aside = conflict_copy_name(c.path, *theirs_text);
          updates_[mine_aside] = c.ours;
          updates_[other_aside] = c.theirs;
          notes.push_back({chip, fmt::format("{} does not read as JSON on one side: this side's stays; both are kept "
                                             "aside as {} and {}",
                                             name, name_of(mine_aside), name_of(other_aside)),
                           true});
          continue;
        }
        for (const auto& key : merged.kept_this_side)
          notes.push_back({chip,
                           fmt::format("{}: \"{}\" was changed on both sides; this side's value stays, the other is "
                                       "recorded under \"sync_conflicts\"",
                                       name, key),
                           true});
        // The merged provenance is recorded before the equality shortcuts below, so
        // add_variant_provenance builds on it even when it equals one side's bytes.
        if (kind == FileKind::Provenance) merged_provenance_[chip] = merged.text;
        // Equal to ours needs no update, because build starts from our tree.
        if (merged.text == *ours_text) continue;
        if (merged.text == *theirs_text) {
          updates_[c.path] = c.theirs;
          continue;
        }
        auto id = repo_.write_blob(merged.text);
        if (!id) return id.error();
        // The new blob keeps our file mode.
        updates_[c.path] = TreeEntry{c.ours->mode, *id};
        continue;
      }
      // Derived files, and clashes where either side is a link or a sub-repository, keep ours.
      if (kind == FileKind::Derived || !is_blob(c.ours) || !is_blob(c.theirs)) continue;  // this side's stands
      if (auto kept = keep_as_variant(chip, name, *c.theirs); !kept) return kept.error();
      else notes.push_back({chip, fmt::format("two different {}: this side keeps the name, the other side's is kept as {}",
                                              name, *kept)});
    }
    // Provenance comes last, once every variant of every chip is known.
    return add_variant_provenance();
  }

  Result<std::string> build(const std::string& message) {
    // A private index in the git directory. GIT_INDEX_FILE points read-tree and write-tree at it,
    // so the repository's own index and work tree are untouched. It is removed first in case an
    // earlier run left one behind.
    fs::path index = repo_.git_dir() / "partwell-merge.index";
    std::error_code ec;
    fs::remove(index, ec);
    ProcessOptions options = git_options();
    options.extra_env.emplace_back("GIT_INDEX_FILE", index.string());
    if (auto read = repo_.run(git::read_tree(repo_.root(), ours_), options); !read) return read.error();
    // An empty entry stands for a removal, as run records them.
    std::vector<std::pair<std::string, std::optional<TreeEntry>>> entries(updates_.begin(), updates_.end());
    if (auto set = repo_.set_index_entries(entries, index); !set) return set.error();
    auto tree = repo_.run(git::write_tree(repo_.root()), options);
    // The private index is removed whether or not write-tree succeeded.
    fs::remove(index, ec);
    if (!tree) return tree.error();
    std::string tree_id = *tree;
    while (!tree_id.empty() && tree_id.back() == '\n') tree_id.pop_back();
    // Parent order ours, theirs keeps ours on the first-parent line. commit-tree needs no index,
    // so it runs with the plain options.
    auto commit = repo_.run(git::commit_tree(repo_.root(), tree_id, {ours_, theirs_}, message), git_options());
    if (!commit) return commit.error();
    std::string id = *commit;
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }

 private:
  // The files of a chip folder in our tree.
  Result<const std::map<std::string, TreeEntry>*> ours_files(const std::string& chip) {
    // Listed once per chip and cached. Keys are full paths, which is how keep_as_variant looks
    // them up.
    auto it = ours_listing_.find(chip);
    if (it == ours_listing_.end()) {
      auto listed = repo_.list(ours_, chip + "/");
      if (!listed) return listed.error();
      it = ours_listing_.emplace(chip, std::move(*listed)).first;
    }
    return &it->second;
  }

  // The other side's provenance map of a chip (empty when it has none).
  const Json& theirs_provenance(const std::string& chip) {
    // Cached per chip. A missing or unparseable map becomes empty, so variants of that chip get
    // the origin "other".
    auto it = theirs_provenance_.find(chip);
    if (it != theirs_provenance_.end()) return it->second;
    Json map = Json::object();
    if (auto text = repo_.read_blob_at(theirs_, chip + "/" + chip_file::provenance(chip)))
      if (auto parsed = parse_json(*text); parsed && parsed->is_object()) map = std::move(*parsed);
    return theirs_provenance_.emplace(chip, std::move(map)).first->second;
  }

  // Puts the other side's version of `name` beside ours and returns its name.
  Result<std::string> keep_as_variant(const std::string& chip, const std::string& name, const TreeEntry& theirs) {
    const Json& provenance = theirs_provenance(chip);
    const Json* record = json_member(provenance, name);
    std::string origin = record ? record_origin(*record) : "";
    if (origin.empty()) origin = "other";
    auto files = ours_files(chip);
    if (!files) return files.error();
    // A variant name is taken when updates_ already plans a file there (an empty id for a planned
    // removal) or our tree has one there; the lambda returns the id found.
    auto taken = [&](const std::string& variant) -> std::optional<std::string> {
      std::string path = chip + "/" + variant;
      if (auto u = updates_.find(path); u != updates_.end()) return u->second ? u->second->id : "";
      if (auto f = (*files)->find(path); f != (*files)->end()) return f->second.id;
      return std::nullopt;
    };
    std::string variant = chip_file::origin_variant(chip, name, origin);
    auto there = taken(variant);
    // If the name already holds different content, the origin gets "-" and the first eight
    // characters of theirs' blob id, and that name is tried.
    if (there && *there != theirs.id) {
      variant = chip_file::origin_variant(chip, name, origin + "-" + theirs.id.substr(0, 8));
      there = taken(variant);
    }
    // Nothing is written when the chosen name already holds this very blob.
    if (!there || *there != theirs.id) updates_[chip + "/" + variant] = theirs;
    // A record is kept only when theirs had one; it is added to provenance later.
    if (record) variant_records_[chip][variant] = *record;
    return variant;
  }

  // The variants' provenance records join the chip's merged provenance map.
  Status add_variant_provenance() {
    for (const auto& [chip, records] : variant_records_) {
      std::string path = chip + "/" + chip_file::provenance(chip);
      std::optional<std::string> current;
      // The current map comes from the side-file merge if there was one, else from theirs when run
      // took theirs' file wholesale, else from ours. A planned removal leaves it empty, so the map
      // starts empty.
      if (auto m = merged_provenance_.find(chip); m != merged_provenance_.end()) {
        current = m->second;
      } else if (auto u = updates_.find(path); u != updates_.end()) {
        if (u->second) current = repo_.read_blob_at(theirs_, path);
      } else {
        current = repo_.read_blob_at(ours_, path);
      }
      Json map = Json::object();
      if (current) {
        auto parsed = parse_json(*current);
        if (!parsed || !parsed->is_object()) continue;  // kept aside or unreadable: left alone
        map = std::move(*parsed);
      }
      bool added = false;
      for (const auto& [name, record] : records)
        if (!map.contains(name)) {
          map[name] = record;
          added = true;
        }
      if (!added) continue;
      auto id = repo_.write_blob(to_pretty_json(map) + "\n");
      if (!id) return id.error();
      updates_[path] = TreeEntry{"100644", *id};
    }
    return success();
  }

  const GitRepo& repo_;
  std::string ours_, theirs_;
  std::map<std::string, std::optional<TreeEntry>> updates_;
  std::map<std::string, std::map<std::string, TreeEntry>> ours_listing_;
  std::map<std::string, Json> theirs_provenance_;
  std::map<std::string, std::string> merged_provenance_;
  std::map<std::string, std::map<std::string, Json>> variant_records_;
};

}  // namespace

std::string chip_of(const std::string& path) {
  auto slash = path.find('/');
  // A root file gives "", which is how ChipCommit and MergeNote name files outside a chip.
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

Result<TreeMerge> merge_commits(const GitRepo& repo, const std::optional<std::string>& base, const std::string& ours,
                                const std::string& theirs, const std::string& message) {
  Merger merger(repo, ours, theirs);
  TreeMerge result;
  // With no common ancestor, both diffs start from the empty tree, so every path is new on each
  // side and any path both sides hold differently clashes.
  if (auto ran = merger.run(base.value_or(git::kEmptyTree), result.notes); !ran) return ran.error();
  auto commit = merger.build(message);
  if (!commit) return commit.error();
  result.commit = *commit;
  return result;
}

}  // namespace pw::library_sync
