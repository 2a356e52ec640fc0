// Where the chip library lives, and how a chip's directory is named.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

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

// The longest MPN accepted: the chip's side files append up to ~30 bytes
// to it, and a file name may not exceed 255.
inline constexpr std::size_t kMaxMpnBytes = 200;

// Why `mpn` cannot name a chip directory, or nullopt when it can. Every MPN
// becomes a directory and the stem of file names, so it may not be empty,
// "." or hold "/" or ".." (it would leave the library), hold NUL or other
// control characters, start with "-" (it would read as an option when passed
// on to another program) or be longer than kMaxMpnBytes.
std::optional<std::string> mpn_problem(std::string_view mpn);
bool is_valid_mpn(std::string_view mpn);

// The refusal every door gives: `invalid MPN "<mpn>": <problem>`, control
// characters shown escaped.
Status check_mpn(std::string_view mpn);

// The chip's directory: the MPN used verbatim as the name. Every door checks
// the MPN first (check_mpn); one that reaches here unchecked and invalid is a
// program fault, so this throws std::invalid_argument rather than name a path
// outside the library.
fs::path chip_dir(const fs::path& root, const std::string& mpn);
fs::path chip_dir(const std::string& mpn);

// True when `inner` lies strictly below `outer` (both resolved paths).
bool lies_below(const fs::path& outer, const fs::path& inner);

// The rule every door that writes into a chip folder applies: the folder
// (`root / mpn`, as chip_dir names it), once its links are resolved, lies
// inside the library it is named under. A chip folder that is a link leading
// elsewhere would send every write into it out of the library, so it is
// refused with what to do instead; one not made yet is fine.
Status check_chip_dir_inside_library(const fs::path& chip_dir);

// Where files brought over from the user's desktop wait beside the library:
// `incoming` next to the root (a root without a parent uses /tmp).
fs::path incoming_dir(const fs::path& root);

}  // namespace pw
