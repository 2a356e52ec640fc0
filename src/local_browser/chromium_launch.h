// How the browser host starts Chromium: the program, the persistent private
// profile, headed or headless, and the command line that speaks the
// debugging protocol over a pipe only (never a port).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw {

struct ChromiumSettings {
  std::string program = "chromium";  // PARTWELL_CHROMIUM overrides
  std::filesystem::path profile;     // ~/.config/ruvo-partwell/chromium
  bool headless = true;
  bool no_sandbox = false;  // Chromium refuses to start its sandbox as root

  // Headed when a person can see it (DISPLAY or WAYLAND_DISPLAY set),
  // headless otherwise; PARTWELL_HEADLESS=0|1 decides over both.
  static Result<ChromiumSettings> from_environment();
};

// Headless decision alone, for tests: the three variables as given.
bool choose_headless(const std::optional<std::string>& headless_setting, bool has_display);
// The same decision from this process's environment.
bool headless_from_environment();

std::vector<std::string> chromium_argv(const ChromiumSettings& settings);

// Creates the profile folder (and its parents) 0700, or checks that an
// existing one is a directory of this user and takes away any access others
// had: vendor cookies live in it.
Status prepare_profile_folder(const std::filesystem::path& profile);

}  // namespace pw
