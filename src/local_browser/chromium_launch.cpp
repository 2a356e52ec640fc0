/*
 * Reads this process's environment into the settings for starting the browser, builds the
 * browser's command line from them, and makes sure the profile folder exists and is private to
 * this user before it is used.
 */
#include "local_browser/chromium_launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/environment.h"

namespace pw {

namespace fs = std::filesystem;

// Only the exact strings "1" and "0" decide. Unset or any other value, such as "yes", falls back
// to the display, so with DISPLAY=":0" and no setting the browser runs headed.
bool choose_headless(const std::optional<std::string>& headless_setting, bool has_display) {
  if (headless_setting == "1") return true;
  if (headless_setting == "0") return false;
  return !has_display;
}

bool headless_from_environment() {
  // A variable set to the empty string counts as unset.
  auto set = [](const char* name) {
    auto value = env_raw(name);
    return value && !value->empty();
  };
  return choose_headless(env_raw("PARTWELL_HEADLESS"), set("DISPLAY") || set("WAYLAND_DISPLAY"));
}

Result<ChromiumSettings> ChromiumSettings::from_environment() {
  ChromiumSettings settings;
  // An empty value keeps the default program name.
  if (auto program = env_raw("PARTWELL_CHROMIUM"); program && !program->empty()) settings.program = *program;
  auto home = home_dir();
  if (!home) return home.error();
  settings.profile = *home / ".config" / "ruvo-partwell" / "chromium";
  settings.headless = headless_from_environment();
  settings.no_sandbox = ::geteuid() == 0;
  return settings;
}

std::vector<std::string> chromium_argv(const ChromiumSettings& settings) {
  std::vector<std::string> argv{settings.program,
                                "--remote-debugging-pipe",
                                "--user-data-dir=" + settings.profile.string(),
                                "--no-first-run",
                                "--no-default-browser-check",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--disable-default-apps",
                                "--password-store=basic",
                                "--disable-features=Translate,MediaRouter,OptimizationHints"};
  if (settings.headless) {
    argv.push_back("--headless");
    argv.push_back("--window-size=1280,900");
  }
  if (settings.no_sandbox) argv.push_back("--no-sandbox");
  // The blank page comes last, after every flag, as the page the browser opens with.
  argv.push_back("about:blank");
  return argv;
}

Status prepare_profile_folder(const fs::path& profile) {
  std::error_code ec;
  // An error here is ignored; the mkdir below then fails and reports it.
  fs::create_directories(profile.parent_path(), ec);
  if (::mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST)
    return system_error(errno).context(fmt::format("creating the browser profile {}", profile.string()));
  struct stat st {};
  // lstat does not follow a symlink, so a link in the profile's place is refused as not a
  // directory.
  if (::lstat(profile.c_str(), &st) != 0) return system_error(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return Error(fmt::format("refusing the browser profile {}: not a directory of this user", profile.string()));
  // Group or other bits, as in mode 0750, are taken away rather than refused.
  if ((st.st_mode & 077) != 0 && ::chmod(profile.c_str(), 0700) != 0)
    return system_error(errno).context(fmt::format("making the browser profile {} private", profile.string()));
  return success();
}

}  // namespace pw
