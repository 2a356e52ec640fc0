// The chips of a library: the one rule for which directories of the root are
// chips, shared by every command and route that walks the library.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw {

struct ChipDirEntry {
  std::string mpn;             // the directory's name
  std::filesystem::path dir;   // root / mpn
};

// Every chip directory of `root`, by MPN in ascending byte order. A chip is a
// real directory (a symbolic link is not followed) whose name is a valid MPN
// (is_valid_mpn: UTF-8, no control characters, …): anything else in the root
// is no chip, since no command could address it, and so is a hidden folder
// (a name starting with ".", such as a tool's ".cache"). A root that does not exist
// is an empty library; a root that cannot be listed is the error.
Result<std::vector<ChipDirEntry>> list_chip_dirs(const std::filesystem::path& root);

// Whether `mpn` names a chip of `root` by the same rule, asking that one
// directory alone.
bool is_chip_dir(const std::filesystem::path& root, const std::string& mpn);

}  // namespace pw
