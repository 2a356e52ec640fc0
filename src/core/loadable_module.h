// The program's own loadable modules: shared libraries built beside it that
// carry what most commands never need (the geometry kernel, the HTTP server
// with its TLS stack), so that every command does not pay for loading them.
// A module is looked for beside the running program, then in the folder the
// program was built in (where tests and benchmarks run from).
#pragma once

#include <string>

#include "core/error.h"

namespace pw {

// The address of `symbol` in the module file named `file`
// ("libpartwell-render3d.so"). Each module is loaded once per process and
// never unloaded; the answer for a file, found or not, does not change.
Result<void*> loadable_module_symbol(const std::string& file, const std::string& symbol);

}  // namespace pw
