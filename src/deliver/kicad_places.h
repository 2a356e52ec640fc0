// Where KiCad keeps its settings on this machine, and where the personal
// library that delivery fills lives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw {

struct KicadPlaces {
  // The personal library's folder: $XDG_DATA_HOME/ruvo-partwell/kicad
  // (~/.local/share/… when unset).
  std::filesystem::path personal_library;
  // KiCad's configuration folder, which holds one folder per version
  // ("6.0", "7.0", …): $KICAD_CONFIG_HOME when set, else
  // $XDG_CONFIG_HOME/kicad (~/.config/kicad when unset), as KiCad itself
  // resolves it.
  std::filesystem::path kicad_config;

  static Result<KicadPlaces> from_environment();
};

// One version folder of KiCad's configuration ("6.0" → major 6).
struct KicadVersionFolder {
  std::filesystem::path dir;
  std::string version;
  int major = 0;
};

// The version folders of KiCad 6 and later under `kicad_config`, oldest
// first. KiCad 5 kept its settings in the folder itself and read no
// S-expression symbol libraries, so it has none.
std::vector<KicadVersionFolder> kicad_version_folders(const std::filesystem::path& kicad_config);

}  // namespace pw
