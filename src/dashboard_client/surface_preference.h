// Where the user wants the dashboard shown: a pup window (the default, since
// the tool drives pup anyway) or a webview tab of the workspace application.
// The choice lives in dashboard.json in the configuration directory until
// `dashboard set-surface` changes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace pw {

enum class DashboardSurface { Pup, Webview };

// "pup" or "webview".
const char* surface_word(DashboardSurface surface);

// A word as the user may type it: surrounding blanks and case do not matter,
// and "vantio" is another name for the webview. Anything else is nullopt.
std::optional<DashboardSurface> parse_surface_word(std::string_view word);

// $HOME/.config/ruvo-partwell/dashboard.json, or "HOME not set".
Result<std::filesystem::path> surface_file();

// The stored preference. A missing HOME or file, a file that is not JSON or
// has no text `surface`, and any unknown word all mean pup.
bool surface_is_webview();
bool surface_file_says_webview(const std::filesystem::path& file);

// Stores the preference (replacing the file) and returns the file's path.
Result<std::filesystem::path> store_surface(DashboardSurface surface);

}  // namespace pw
