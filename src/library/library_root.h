// Where the chip library lives, and how a chip's directory is named.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

namespace fs = std::filesystem;

struct LibraryRootInputs {
  std::optional<std::string> partwell_lib;  // $PARTWELL_LIB, any bytes, when set
  fs::path fixed_root;                      // the installation's fixed library, used when it exists
  std::optional<fs::path> executable;       // path of the running program, when known
};

// PARTWELL_LIB as given (even empty or relative); else the fixed root when it
// exists; else `library` beside the executable ("./library" when unknown).
fs::path resolve_library_root(const LibraryRootInputs& inputs);

// The root for this process, resolved afresh on every call.
fs::path library_root();

// The chip's directory: the MPN used verbatim as the name.
fs::path chip_dir(const fs::path& root, const std::string& mpn);
fs::path chip_dir(const std::string& mpn);

// Where files brought over from the user's desktop wait beside the library:
// `incoming` next to the root (a root without a parent uses /tmp).
fs::path incoming_dir(const fs::path& root);

// An MPN taken from outside input may name a directory only when it is not
// empty and holds neither "/" nor "..".
bool is_valid_mpn(std::string_view mpn);

}  // namespace pw
