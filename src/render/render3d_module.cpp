/*
 * Finds and loads the shared 3D-rendering module once per process and hands out its table of
 * functions. module_candidates lists where to look. load tries each place in turn with dlopen and
 * dlsym, and keeps the first table whose ABI number, struct sizes and two required function
 * pointers match this program's own. render3d_functions runs load under std::call_once and keeps
 * the outcome in statics, so the first call settles both success and failure and every later call
 * returns that same outcome.
 */
#include "render/render3d_module.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/build_config.h"

namespace pw::render {

namespace fs = std::filesystem;

namespace {

// The running executable's directory comes first, then the build directory. The build directory is
// skipped when it equals the first path, so a program run from its build tree tries only one file.
std::vector<fs::path> module_candidates() {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) out.push_back(self.parent_path() / kRender3dModuleFile);
  fs::path built = fs::path(PARTWELL_BUILD_DIR) / kRender3dModuleFile;
  if (out.empty() || out.front() != built) out.push_back(built);
  return out;
}

struct Loaded {
  const Render3dFunctions* functions = nullptr;
  std::string error;
  std::vector<std::string> causes;
};

Loaded load() {
  Loaded loaded;
  for (const fs::path& candidate : module_candidates()) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) {
      loaded.causes.push_back(fmt::format("{}: not found", candidate.string()));
      continue;
    }
    // Never unloaded: the kernel keeps state of its own for the process.
    void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      loaded.causes.push_back(why ? why : candidate.string() + ": cannot be loaded");
      continue;
    }
    using Entry = const Render3dFunctions* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, kRender3dEntrySymbol));
    // A module without the entry symbol leaves f null, which fails the check below in the same way
    // as a mismatched table.
    const Render3dFunctions* f = entry ? entry() : nullptr;
    // A default-constructed table carries this program's own ABI number and sizes to compare
    // against.
    Render3dFunctions expected;
    if (!f || f->abi != expected.abi || f->triangle_size != expected.triangle_size ||
        f->mesh_size != expected.mesh_size || f->view_size != expected.view_size ||
        f->error_size != expected.error_size || !f->read_step_mesh || !f->render_mesh_png) {
      loaded.causes.push_back(fmt::format("{}: built from other sources than this program", candidate.string()));
      continue;
    }
    loaded.functions = f;
    // Causes gathered from earlier candidates are dropped once one candidate succeeds.
    loaded.causes.clear();
    return loaded;
  }
  loaded.error = "the built-in 3D renderer could not be loaded";
  return loaded;
}

}  // namespace

Result<const Render3dFunctions*> render3d_functions() {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (loaded.functions) return loaded.functions;
  Error error(loaded.error);
  // Each cause is chained in candidate order, so the error says why every path failed.
  for (const auto& cause : loaded.causes) error = error.caused_by(cause);
  return error;
}

}  // namespace pw::render
