/*
 * Drives the git command line for the library sync. Each method builds an argv from tools::git,
 * runs it with git_options and parses the text git prints. try_run fails only when git cannot be
 * started, while run also turns a failing exit into an Error carrying git's message. NUL-separated
 * output is cut with split_nul and space-separated fields with split. status, diff, list,
 * read_blobs and blob_sizes return parsed results, while write_blob and set_index_entries store
 * objects and index entries.
 */
#include "library_sync/git_repo.h"

#include <algorithm>
#include <set>

#include "tools/git_commands.h"

namespace pw::library_sync {

namespace git = tools::git;

namespace {

// Empty parts between two NULs are kept, but a trailing NUL adds none: "a\0b\0" gives {"a","b"}.
// The views point into `text`, so it must outlive them.
std::vector<std::string_view> split_nul(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Unlike split_nul, this drops empty parts, so "a  b" split at ' ' gives {"a","b"}.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Strips only trailing newlines, carriage returns and spaces.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Compared against in entry_of, and written for a removed path in set_index_entries.
const std::string kNoId(40, '0');

std::optional<TreeEntry> entry_of(std::string_view mode, std::string_view id) {
  // A side whose mode is "000000" or whose id is kNoId is reported as no entry, so an added path
  // has no old side.
  if (mode == "000000" || id == kNoId) return std::nullopt;
  return TreeEntry{std::string(mode), std::string(id)};
}

}  // namespace

ProcessOptions git_options(std::optional<std::string> stdin_data) {
  ProcessOptions options;
  options.stdin_data = std::move(stdin_data);
  // GIT_TERMINAL_PROMPT=0 stops git from prompting on the terminal for credentials, and LC_ALL=C
  // keeps its messages in a fixed locale.
  options.extra_env = {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"}};
  return options;
}

Result<ProcessOutput> GitRepo::try_run(const std::vector<std::string>& argv, const ProcessOptions& options) const {
  auto out = run_captured(argv, options);
  // Reached only when the process could not be run; a non-zero exit still returns successfully
  // from here.
  if (!out) return out.error().context("running git — install `git` if it is missing");
  return out;
}

Result<std::string> GitRepo::run(const std::vector<std::string>& argv, const ProcessOptions& options) const {
  auto out = try_run(argv, options);
  if (!out) return out.error();
  if (!out->success()) {
    // git's stderr is preferred, and stdout is used when stderr is empty.
    std::string said = trimmed(out->err.empty() ? out->out : out->err);
    // The seventh word of argv names the failed step in the message; an argv of six or fewer words
    // is named just "git".
    std::string what = argv.size() > 6 ? argv[6] : "git";
    Error error(fmt::format("git {} failed in {}", what, root_.string()));
    return said.empty() ? error : error.caused_by(said);
  }
  return std::move(out->out);
}

std::optional<std::string> GitRepo::commit_of(const std::string& rev) const {
  // Any failure, including an unknown rev, gives nullopt rather than an error.
  auto out = try_run(git::resolve_commit(root_, rev), git_options());
  if (!out || !out->success()) return std::nullopt;
  std::string id = trimmed(out->out);
  if (id.empty()) return std::nullopt;
  return id;
}

Result<std::vector<WorkTreeChange>> GitRepo::status(bool read_only) const {
  ProcessOptions options = git_options();
  // GIT_OPTIONAL_LOCKS=0 stops git status from taking the index lock to refresh the index, so a
  // read-only caller writes nothing.
  if (read_only) options.extra_env.emplace_back("GIT_OPTIONAL_LOCKS", "0");
  auto out = run(git::status(root_), options);
  if (!out) return out.error();
  std::vector<WorkTreeChange> changes;
  for (auto part : split_nul(*out)) {
    // Each record is two status letters, a space, then the path from offset 3; shorter parts are
    // skipped. For example, " M a/b.json" gives ' ', 'M', "a/b.json".
    if (part.size() < 4) continue;
    changes.push_back({part[0], part[1], std::string(part.substr(3))});
  }
  return changes;
}

Result<std::vector<PathChange>> GitRepo::diff(const std::string& from, const std::string& to) const {
  // Two trees are compared, yet git reads the whole index first: tens of
  // megabytes in a library of thousands of chips. An index file that does
  // not exist reads as empty in no time.
  ProcessOptions options = git_options();
  options.extra_env.emplace_back("GIT_INDEX_FILE", (git_dir() / "partwell-no-index").string());
  auto out = run(git::diff_tree(root_, from, to), options);
  if (!out) return out.error();
  auto parts = split_nul(*out);
  std::vector<PathChange> changes;
  // Records come in pairs, a header and then a path; an odd trailing part is ignored.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // ":<old mode> <new mode> <old id> <new id> <status>"
    auto head = parts[i];
    if (head.empty() || head[0] != ':') return Error("unexpected output of git diff-tree");
    auto fields = split(std::string(head.substr(1)), ' ');
    if (fields.size() < 5) return Error("unexpected output of git diff-tree");
    // Fields 0 and 1 are the old and new modes, and fields 2 and 3 the old and new ids.
    changes.push_back({std::string(parts[i + 1]), entry_of(fields[0], fields[2]), entry_of(fields[1], fields[3])});
  }
  return changes;
}

Result<std::map<std::string, TreeEntry>> GitRepo::list(const std::string& tree, const std::string& path) const {
  auto out = run(git::list_tree(root_, tree, path), git_options());
  if (!out) return out.error();
  std::map<std::string, TreeEntry> entries;
  for (auto part : split_nul(*out)) {
    // "<mode> <type> <id>\t<path>"
    auto tab = part.find('\t');
    if (tab == std::string_view::npos) continue;
    auto fields = split(std::string(part.substr(0, tab)), ' ');
    if (fields.size() < 3) continue;
    // Keyed by the path after the tab, keeping the mode and id and dropping the type; a repeated
    // path keeps its last entry.
    entries[std::string(part.substr(tab + 1))] = TreeEntry{fields[0], fields[2]};
  }
  return entries;
}

Result<std::map<std::string, std::string>> GitRepo::read_blobs(const std::vector<std::string>& ids) const {
  // The set sends each id only once, in sorted order.
  std::set<std::string> unique(ids.begin(), ids.end());
  std::map<std::string, std::string> blobs;
  if (unique.empty()) return blobs;
  std::string request;
  for (const auto& id : unique) request += id + "\n";
  auto out = run(git::cat_file_batch(root_), git_options(request));
  if (!out) return out.error();
  std::string_view text = *out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto eol = text.find('\n', pos);
    if (eol == std::string_view::npos) break;
    auto fields = split(std::string(text.substr(pos, eol - pos)), ' ');
    pos = eol + 1;
    // A header with fewer than three fields carries no content and is skipped.
    if (fields.size() < 3) continue;  // "<id> missing"
    // The header is "<id> <type> <size>", followed by size bytes of content and a newline. So "abc
    // blob 5\nhello\n" gives blobs["abc"] = "hello", and non-blob content is skipped over.
    std::size_t size = std::stoull(fields[2]);
    if (pos + size > text.size()) return Error("git cat-file answered less than it announced");
    if (fields[1] == "blob") blobs[fields[0]] = std::string(text.substr(pos, size));
    pos += size + 1;
  }
  return blobs;
}

Result<std::map<std::string, std::uint64_t>> GitRepo::blob_sizes(const std::vector<std::string>& ids) const {
  std::map<std::string, std::uint64_t> sizes;
  if (ids.empty()) return sizes;
  std::string request;
  // Unlike read_blobs, ids are sent as given, duplicates included; the map still holds each id
  // once.
  for (const auto& id : ids) request += id + "\n";
  auto out = run(git::cat_file_batch_check(root_), git_options(request));
  if (!out) return out.error();
  for (const auto& line : split(*out, '\n')) {
    auto fields = split(line, ' ');
    // Only blob lines count, so missing objects and trees are left out of the map.
    if (fields.size() >= 3 && fields[1] == "blob") sizes[fields[0]] = std::stoull(fields[2]);
  }
  return sizes;
}

std::optional<std::string> GitRepo::read_blob_at(const std::string& commit, const std::string& path) const {
  auto blobs = read_blobs({commit + ":" + path});
  if (!blobs || blobs->empty()) return std::nullopt;
  // The map is keyed by the object id git reports rather than by the "commit:path" request, so its
  // single entry is taken with begin().
  return blobs->begin()->second;
}

Result<std::string> GitRepo::write_blob(const std::string& content) const {
  auto out = run(git::hash_object_write(root_), git_options(content));
  if (!out) return out.error();
  // git prints the new object id followed by a newline.
  return trimmed(*out);
}

Status GitRepo::set_index_entries(const std::vector<std::pair<std::string, std::optional<TreeEntry>>>& entries,
                                  const fs::path& index) const {
  // No entries means no git process is started.
  if (entries.empty()) return success();
  std::string request;
  for (const auto& [path, entry] : entries) {
    // Each record is NUL-terminated. A missing entry is sent with mode 0 and kNoId, which removes
    // the path from the index.
    if (entry) request += entry->mode + " " + entry->id + "\t" + path;
    else request += "0 " + kNoId + "\t" + path;
    request.push_back('\0');
  }
  ProcessOptions options = git_options(request);
  // An empty path leaves git on the repository's own index.
  if (!index.empty()) options.extra_env.emplace_back("GIT_INDEX_FILE", index.string());
  auto out = run(git::update_index_info(root_), options);
  if (!out) return out.error();
  return success();
}

}  // namespace pw::library_sync
