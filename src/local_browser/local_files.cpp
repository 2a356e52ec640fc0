/*
 * Maps folder names from desktop commands to local paths and answers the watch and pull file
 * commands. resolve_watch_folder turns the Downloads aliases into downloads_folder. watch_for_file
 * snapshots the matching finished files through matching_files, which combines glob_matches with
 * is_partial, then polls every 200 ms for a file that is new or rewritten. pull_local_file copies
 * a single file into a folder.
 */
#include "local_browser/local_files.h"

#include <thread>

#include "core/environment.h"

namespace pw {

namespace fs = std::filesystem;

Result<fs::path> downloads_folder() {
  // The variable is used as given, without ~ expansion, and an empty value counts as unset.
  if (auto xdg = env_raw("XDG_DOWNLOAD_DIR"); xdg && !xdg->empty()) return fs::path(*xdg);
  auto home = home_dir();
  if (!home) return home.error();
  return *home / "Downloads";
}

// Backslashes become slashes and trailing slashes are dropped, though a lone "/" is kept. Example:
// "%USERPROFILE%\Downloads\kits\" becomes "%USERPROFILE%/Downloads/kits" and resolves to the
// downloads folder / "kits". Matching is case-sensitive.
Result<fs::path> resolve_watch_folder(const std::string& path) {
  std::string normal = path;
  for (char& c : normal)
    if (c == '\\') c = '/';
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  for (std::string_view alias : {"Downloads", "~/Downloads", "%USERPROFILE%/Downloads", "$HOME/Downloads"}) {
    if (normal == alias) return downloads_folder();
    // Requiring a '/' after the alias stops a name like "Downloads2" from matching it.
    if (normal.size() > alias.size() && normal.compare(0, alias.size(), alias) == 0 && normal[alias.size()] == '/') {
      auto folder = downloads_folder();
      if (!folder) return folder.error();
      return *folder / normal.substr(alias.size() + 1);
    }
  }
  if (normal.starts_with("~/")) {
    auto home = home_dir();
    if (!home) return home.error();
    return *home / normal.substr(2);
  }
  // Any other text is returned as is, so a relative path resolves against the working directory.
  return fs::path(normal);
}

// Example: "a*c" against "abxc". 'a' matches; '*' records star=1 and resume=1. 'c' fails on 'b'
// and 'x', each time moving resume on by one, then matches the final 'c', so g reaches 3 and the
// result is true. No character classes.
bool glob_matches(std::string_view glob, std::string_view name) {
  // Iterative match with one back-tracking point for the last "*".
  std::size_t g = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (g < glob.size() && (glob[g] == '?' || glob[g] == name[n])) {
      ++g;
      ++n;
    } else if (g < glob.size() && glob[g] == '*') {
      star = g++;
      resume = n;
    } else if (star != std::string_view::npos) {
      g = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

namespace {

bool is_partial(const fs::path& file) {
  auto ext = file.extension().string();
  return ext == ".crdownload" || ext == ".part" || ext == ".tmp";
}

using Seen = std::vector<std::pair<fs::path, fs::file_time_type>>;

// A directory error ends the scan quietly, leaving a partial or empty list; entries that are not
// regular files are skipped. An empty glob matches every name.
Seen matching_files(const fs::path& folder, const std::string& glob) {
  Seen out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe) || is_partial(it->path())) continue;
    if (!glob_matches(glob.empty() ? "*" : glob, it->path().filename().string())) continue;
    out.emplace_back(it->path(), it->last_write_time(fe));
  }
  return out;
}

}  // namespace

Result<Json> watch_for_file(const fs::path& folder, const std::string& glob, std::chrono::milliseconds timeout) {
  std::error_code ec;
  // The folder is created so that a watch on a missing folder waits instead of failing; creation
  // errors are ignored.
  fs::create_directories(folder, ec);
  Seen before = matching_files(folder, glob);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const auto& [path, time] : matching_files(folder, glob)) {
      bool old = false;
      // A file counts as old only when both its path and its write time match the snapshot, so an
      // overwritten file with the same name is reported.
      for (const auto& [p, t] : before) old = old || (p == path && t == time);
      if (old) continue;
      Json file = {{"path", path.string()}, {"name", path.filename().string()}};
      std::error_code se;
      file["size"] = fs::file_size(path, se);
      return Json{{"ok", true},
                  {"file", file},
                  {"files", Json::array({file})},
                  {"_hint", fmt::format("landed in {}", folder.string())}};
    }
    // The deadline is checked after each scan, so even a zero timeout gets one more scan.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // A timeout is a successful Result with ok false, not an Error.
  return Json{{"ok", false},
              {"files", Json::array()},
              {"error", "timeout"},
              {"_hint", fmt::format("no new file matching {} appeared in {}", glob, folder.string())}};
}

Result<Json> pull_local_file(const fs::path& source, const fs::path& save_to) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return Error(fmt::format("no such file: {}", source.string()));
  fs::create_directories(save_to, ec);
  if (ec) return Error(fmt::format("creating {}: {}", save_to.string(), ec.message()));
  fs::path copy = save_to / source.filename();
  // When the copy would be the source itself, for example when pulling into the file's own folder,
  // nothing is copied and that path is still reported.
  if (fs::weakly_canonical(copy, ec) != fs::weakly_canonical(source, ec)) {
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return Error(fmt::format("copying {} to {}: {}", source.string(), copy.string(), ec.message()));
  }
  return Json{{"ok", true}, {"files", Json::array({Json{{"path", copy.string()}}})}};
}

}  // namespace pw
