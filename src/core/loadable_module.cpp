/*
 * Finds the program's companion files and loads its modules. companion_candidates orders the
 * places to look, and companion_file_problem refuses a file or folder that another user could have
 * written. program_companion takes the first acceptable candidate and gathers why the others
 * failed. loadable_module_symbol loads each module once behind a mutex, remembering a failure as
 * well as a handle, then looks up the symbol.
 */
#include "core/loadable_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/build_config.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// Compares whole path components after resolving both, so /a/b lies inside /a but /ab does not; a
// path that cannot be resolved, or an empty outer one, counts as outside.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  fs::path b = fs::weakly_canonical(outer, ec);
  if (ec || b.empty()) return false;
  auto [end, _] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end == b.end();
}

std::optional<std::string> ownership_problem(const fs::path& path, uid_t user, const char* what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fmt::format("{}: {}", path.string(), std::strerror(errno));
  // Root's ownership is accepted besides the user's; the mode shown keeps only the permission and
  // special bits.
  if (st.st_uid != user && st.st_uid != 0)
    return fmt::format("{}: {} belongs to another user (uid {})", path.string(), what, st.st_uid);
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return fmt::format("{}: {} is writable by other users (mode {:o})", path.string(), what, st.st_mode & 07777);
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> companion_candidates(const std::string& file, const std::optional<fs::path>& self,
                                           const fs::path& build_dir) {
  std::vector<fs::path> out;
  if (!self || self->empty()) return out;
  out.push_back(self->parent_path() / file);
  fs::path built = build_dir / file;
  // The build-folder path is added only when it differs lexically from the path beside the
  // program, so a program run from its build folder is not tried twice.
  if (!build_dir.empty() && lies_inside(*self, build_dir) && out.front() != built) out.push_back(built);
  return out;
}

std::optional<std::string> companion_file_problem(const fs::path& candidate, uid_t user) {
  std::error_code ec;
  // Links are resolved first so the checks apply to the file actually loaded and to its real
  // folder.
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return fmt::format("{}: {}", candidate.string(), ec.message());
  if (!fs::is_regular_file(real, ec)) return fmt::format("{}: not a regular file", candidate.string());
  if (auto problem = ownership_problem(real, user, "the file")) return problem;
  return ownership_problem(real.parent_path(), user, "its folder");
}

Result<fs::path> program_companion(const std::string& file) {
  std::error_code ec;
  // When the link cannot be read, no candidate is made and the error that follows carries no
  // causes.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> causes;
  for (const fs::path& candidate : companion_candidates(file, ec ? std::nullopt : std::optional(self),
                                                        PARTWELL_BUILD_DIR)) {
    if (!fs::exists(candidate, ec)) {
      causes.push_back(fmt::format("{}: not found", candidate.string()));
      continue;
    }
    if (auto problem = companion_file_problem(candidate, ::geteuid())) {
      causes.push_back(*problem);
      continue;
    }
    return candidate;
  }
  Error error(fmt::format("the program's {} was not found beside it", file));
  // Causes are attached in the order the candidates were tried.
  for (auto& cause : causes) error = error.caused_by(cause);
  return error;
}

namespace {

struct Loaded {
  void* handle = nullptr;
  Error why{""};
};

Loaded load(const std::string& file) {
  Loaded loaded;
  auto found = program_companion(file);
  if (!found) {
    loaded.why = found.error();
    return loaded;
  }
  // Never unloaded: the libraries behind a module keep state of their own.
  if (void* handle = ::dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL)) {
    loaded.handle = handle;
    return loaded;
  }
  // dlerror may return null; the path then serves as the cause.
  const char* why = ::dlerror();
  loaded.why = Error(fmt::format("the program's module {} could not be loaded", file))
                   .caused_by(why ? why : found->string() + ": cannot be loaded");
  return loaded;
}

}  // namespace

Result<void*> loadable_module_symbol(const std::string& file, const std::string& symbol) {
  // Commands are single-threaded, but the server may draw thumbnails from
  // several request threads at once.
  static std::mutex mutex;
  static std::map<std::string, Loaded> modules;
  std::lock_guard lock(mutex);
  // try_emplace adds an entry only on first use, and load runs under the lock, so concurrent
  // callers wait rather than load twice, and a failed load is never retried.
  auto [it, inserted] = modules.try_emplace(file);
  if (inserted) it->second = load(file);
  const Loaded& loaded = it->second;
  if (!loaded.handle) return loaded.why;
  void* address = ::dlsym(loaded.handle, symbol.c_str());
  // A missing symbol is not remembered; dlsym is asked again on each call.
  if (!address) return Error(fmt::format("the program's module {} has no {}", file, symbol));
  return address;
}

}  // namespace pw
