// Reading the process environment. A variable that is unset counts as absent;
// callers that need valid UTF-8 say so.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace pw {

// The raw value, any bytes, or nullopt when unset.
std::optional<std::string> env_raw(const char* name);
// The value when set and valid UTF-8 (empty included); nullopt otherwise.
std::optional<std::string> env_text(const char* name);

// $HOME when set and valid UTF-8, else the error "HOME not set".
Result<std::filesystem::path> home_dir();

// This program's configuration folder below a home folder:
// <home>/.config/ruvo-partwell. config_dir() is the one for $HOME.
std::filesystem::path config_dir_in(const std::filesystem::path& home);
Result<std::filesystem::path> config_dir();

// Where temporary files go: $TMPDIR, or /tmp when unset.
std::filesystem::path temp_dir();

// Absolute path of the running executable, when the system can tell.
std::optional<std::filesystem::path> self_executable_path();

// True when `program` (a bare name, not a path) names an executable file in
// one of $PATH's folders: whether an outside program is installed.
bool program_on_search_path(const std::string& program);

}  // namespace pw
