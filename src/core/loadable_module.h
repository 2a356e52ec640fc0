// The program's own loadable modules and helper programs: files built beside
// it that carry what most commands never need (the geometry kernel, the HTTP
// server with its TLS stack), so that every command does not pay for loading
// them. They are looked for beside the running program, and in the folder the
// program was built in only when the running program lies inside it (tests
// and benchmarks run from there). A copy of the program elsewhere never
// reaches back into its build folder: that folder may be gone, or another
// user's by then.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw {

// Where `file` may be found, in order: beside `self`, then in `build_dir`
// when `self` lies inside it.
std::vector<std::filesystem::path> companion_candidates(const std::string& file,
                                                        const std::optional<std::filesystem::path>& self,
                                                        const std::filesystem::path& build_dir);

// Why the existing file `candidate` may not be loaded or run by `user`, or
// nullopt when it may: it and its folder must be owned by that user or root
// and writable by neither group nor others, else another local user could
// have put their code there.
std::optional<std::string> companion_file_problem(const std::filesystem::path& candidate, uid_t user);

// The first acceptable candidate for this process; the error lists why each
// was passed over.
Result<std::filesystem::path> program_companion(const std::string& file);

// The address of `symbol` in the module file named `file`
// ("libpartwell-render3d.so"). Each module is loaded once per process and
// never unloaded; the answer for a file, found or not, does not change.
Result<void*> loadable_module_symbol(const std::string& file, const std::string& symbol);

}  // namespace pw
