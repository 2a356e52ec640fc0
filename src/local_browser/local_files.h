// The desktop's file commands answered on this machine: waiting for a
// download to land in the Downloads folder, and pulling a file (a local
// copy). Downloads are only ever copied here, never opened or run.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/json_text.h"

namespace pw {

// XDG_DOWNLOAD_DIR when set, else ~/Downloads.
Result<std::filesystem::path> downloads_folder();

// The folder a watch names: "Downloads", "~/Downloads" and the desktop's
// "%USERPROFILE%\Downloads" all mean the local Downloads folder; any other
// text is taken as a path of this machine.
Result<std::filesystem::path> resolve_watch_folder(const std::string& path);

// Whether a file name matches a glob of "*" and "?" (no folders).
bool glob_matches(std::string_view glob, std::string_view name);

// Waits up to `timeout` for a finished file matching `glob` that was not
// there, or was older, when the watch began; a partial download
// (".crdownload") never counts. The reply has `ok`, `file` and `files` with
// the path, and `_hint`.
Result<Json> watch_for_file(const std::filesystem::path& folder, const std::string& glob,
                            std::chrono::milliseconds timeout);

// Copies `source` into the folder `save_to` (created when missing) and
// answers {"files":[{"path": the copy}]}.
Result<Json> pull_local_file(const std::filesystem::path& source, const std::filesystem::path& save_to);

}  // namespace pw
