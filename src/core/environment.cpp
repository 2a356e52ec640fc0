/*
 * Reads environment variables, passing raw bytes on through env_raw or only valid UTF-8 through
 * env_text, and builds the home, configuration and temporary folders from them. temp_dir alone
 * takes its variable's raw bytes.
 */
#include "core/environment.h"

#include <unistd.h>

#include <sstream>

#include <cstdlib>

#include "core/text.h"

namespace pw {

std::optional<std::string> env_raw(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  // The value is copied because the string getenv returns may be overwritten by later environment
  // changes.
  return std::string(v);
}

std::optional<std::string> env_text(const char* name) {
  auto v = env_raw(name);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

Result<std::filesystem::path> home_dir() {
  auto home = env_text("HOME");
  if (!home) return Error("HOME not set");
  return std::filesystem::path(*home);
}

std::filesystem::path config_dir_in(const std::filesystem::path& home) { return home / ".config" / "ruvo-partwell"; }

Result<std::filesystem::path> config_dir() {
  auto home = home_dir();
  if (!home) return home.error();
  return config_dir_in(*home);
}

std::filesystem::path temp_dir() {
  auto v = env_raw("TMPDIR");
  if (!v) return "/tmp";
  return std::filesystem::path(*v);
}

std::optional<std::filesystem::path> self_executable_path() {
  std::error_code ec;
  // /proc/self/exe names the running executable where /proc is mounted; otherwise nullopt is
  // returned.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

bool program_on_search_path(const std::string& program) {
  // A name holding a slash is a path rather than something to search for, so it is refused.
  if (program.empty() || program.find('/') != std::string::npos) return false;
  auto path = env_raw("PATH");
  if (!path) return false;
  std::stringstream folders(*path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH element means the current folder; e.g. "/usr/bin::/bin" tries /usr/bin, then
    // ., then /bin.
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace pw
