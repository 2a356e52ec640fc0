/*
 * Works out where the personal library and KiCad's configuration live from environment variables,
 * falling back to folders under the home directory, and lists the per-version settings folders
 * KiCad keeps there. A missing home directory is an error only when the variables leave a folder
 * without a value.
 */
#include "deliver/kicad_places.h"

#include <algorithm>
#include <charconv>

#include "core/environment.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// An absolute folder from a variable, as the XDG rules read them: unset,
// empty or relative values count as unset.
std::optional<fs::path> absolute_folder(const char* variable) {
  auto value = env_text(variable);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

}  // namespace

Result<KicadPlaces> KicadPlaces::from_environment() {
  auto home = home_dir();
  KicadPlaces places;
  auto data = absolute_folder("XDG_DATA_HOME");
  auto config = absolute_folder("XDG_CONFIG_HOME");
  auto kicad = env_text("KICAD_CONFIG_HOME");
  if (kicad && kicad->empty()) kicad.reset();
  // Home is needed unless XDG_DATA_HOME is set and either KICAD_CONFIG_HOME or XDG_CONFIG_HOME is
  // too; for example, XDG_DATA_HOME=/d with KICAD_CONFIG_HOME=/k succeeds without a home.
  if (!home && (!data || (!kicad && !config))) return home.error();
  places.personal_library = (data ? *data : *home / ".local" / "share") / "ruvo-partwell" / "kicad";
  // KICAD_CONFIG_HOME is taken as the folder itself, with no "kicad" appended and no absolute-path
  // check.
  places.kicad_config = kicad ? fs::path(*kicad) : (config ? *config : *home / ".config") / "kicad";
  return places;
}

std::vector<KicadVersionFolder> kicad_version_folders(const fs::path& kicad_config) {
  std::vector<KicadVersionFolder> found;
  std::error_code ec;
  // With the error-code form, a missing or unreadable folder yields an empty list rather than
  // throwing.
  for (const auto& entry : fs::directory_iterator(kicad_config, ec)) {
    if (!entry.is_directory(ec)) continue;
    std::string name = entry.path().filename().string();
    int major = 0, minor = 0;
    auto dot = name.find('.');
    if (dot == std::string::npos) continue;
    auto [m_end, m_ec] = std::from_chars(name.data(), name.data() + dot, major);
    auto [n_end, n_ec] = std::from_chars(name.data() + dot + 1, name.data() + name.size(), minor);
    // The whole name must be digits, a dot, then digits: "7.0-rc" and "8." are skipped.
    if (m_ec != std::errc() || n_ec != std::errc() || m_end != name.data() + dot || n_end != name.data() + name.size())
      continue;
    if (major < 6) continue;
    found.push_back({entry.path(), name, major});
  }
  // Sorted by numeric major, so "10.0" follows "9.0"; within one major the text decides, so "6.10"
  // comes before "6.9".
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.major != b.major ? a.major < b.major : a.version < b.version;
  });
  return found;
}

}  // namespace pw
