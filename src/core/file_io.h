// The one place that reads and writes whole files. Writes go to a temporary
// file in the target's directory and are renamed over the target, so a crash
// never leaves a half-written record behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json_text.h"

namespace pw {

namespace fs = std::filesystem;

// Whether anything is at `path` (links followed), and whether it is a
// regular file; a path that cannot be examined counts as absent. The
// questions every scan asks, so none of them throws.
bool path_exists(const fs::path& path);
bool is_plain_file(const fs::path& path);

// The whole file, or nullopt when it is missing or cannot be read.
std::optional<std::string> read_file(const fs::path& path);
// The whole file, or the system error text.
Result<std::string> read_file_or_error(const fs::path& path);
// At most `max_bytes` from the start of the file; nullopt when it cannot be opened.
std::optional<std::string> read_file_head(const fs::path& path, std::size_t max_bytes);

// Replaces `path` atomically. New files get `mode` (less the umask) from the
// first byte on, so a private file is never briefly readable by others.
Status write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode = 0666);
// The same with the bytes given as pieces in order (nothing is joined first).
Status write_file_atomic(const fs::path& path, const std::vector<std::string_view>& pieces, mode_t mode = 0666);

// Copies a regular file's bytes to `to`, replacing it atomically. The source
// is never a link (it is opened without following one) and is streamed.
Status copy_file_atomic(const fs::path& from, const fs::path& to);

// Temporary files of the atomic writes are named ".<name>.tmp-<pid>-<n>".
// They are never content: readers that list folders skip them.
bool is_temporary_file_name(std::string_view name);
// Removes the temporary files of `path` left by writers whose process is
// gone (killed mid-write). Every write does this before its own.
void remove_stale_temps(const fs::path& path);

// Pretty JSON (two-space indent) followed by a newline, written atomically.
Status write_json_file(const fs::path& path, const Json& value, mode_t mode = 0666);
Status write_json_file(const fs::path& path, const OrderedJson& value, mode_t mode = 0666);

// A JSON file as read: missing or unreadable, not JSON (with the parser's
// message), or its value.
struct JsonFileMissing {};
struct JsonFileInvalid {
  std::string message;
};
using JsonFile = std::variant<JsonFileMissing, JsonFileInvalid, Json>;
JsonFile read_json_file(const fs::path& path);

// The parsed value, or nullopt when the file is missing, unreadable or not JSON.
std::optional<Json> read_json_value(const fs::path& path);

// Creates the directory and its missing parents (mode 0777 less the umask).
Status make_directories(const fs::path& dir);

}  // namespace pw
