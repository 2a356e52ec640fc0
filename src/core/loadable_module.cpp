#include "core/loadable_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/build_config.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> module_candidates(const std::string& file) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) out.push_back(self.parent_path() / file);
  fs::path built = fs::path(PARTWELL_BUILD_DIR) / file;
  if (out.empty() || out.front() != built) out.push_back(built);
  return out;
}

struct Loaded {
  void* handle = nullptr;
  std::vector<std::string> causes;
};

Loaded load(const std::string& file) {
  Loaded loaded;
  for (const fs::path& candidate : module_candidates(file)) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) {
      loaded.causes.push_back(fmt::format("{}: not found", candidate.string()));
      continue;
    }
    // Never unloaded: the libraries behind a module keep state of their own.
    if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      loaded.handle = handle;
      loaded.causes.clear();
      return loaded;
    }
    const char* why = ::dlerror();
    loaded.causes.push_back(why ? why : candidate.string() + ": cannot be loaded");
  }
  return loaded;
}

}  // namespace

Result<void*> loadable_module_symbol(const std::string& file, const std::string& symbol) {
  // Commands are single-threaded, but the server may draw thumbnails from
  // several request threads at once.
  static std::mutex mutex;
  static std::map<std::string, Loaded> modules;
  std::lock_guard lock(mutex);
  auto [it, inserted] = modules.try_emplace(file);
  if (inserted) it->second = load(file);
  const Loaded& loaded = it->second;
  if (!loaded.handle) {
    Error error(fmt::format("the program's module {} could not be loaded", file));
    for (const auto& cause : loaded.causes) error = error.caused_by(cause);
    return error;
  }
  void* address = ::dlsym(loaded.handle, symbol.c_str());
  if (!address) return Error(fmt::format("the program's module {} has no {}", file, symbol));
  return address;
}

}  // namespace pw
