/*
 * Decides which program answers calls meant for the desktop client: the client itself, a program
 * named in PARTWELL_DESKTOP, or the built-in local browser bridge. bridge_runner then wraps a
 * ProcessRunner so that commands naming the client are sent to that choice, and all other commands
 * pass through unchanged.
 */
#include "desktop_bridge/bridge_backend.h"

#include <unistd.h>

#include <filesystem>

#include "local_browser/chromium_launch.h"
#include "local_browser/local_bridge.h"
#include "core/environment.h"
#include "core/text.h"
#include "desktop_bridge/desktop_call.h"

namespace pw {

BridgeBackend BridgeBackend::choose(const std::optional<std::string>& setting, bool desktop_on_path) {
  BridgeBackend backend;
  // Surrounding whitespace is trimmed, so a setting of only spaces counts as unset and falls back
  // to the search-path test.
  std::string value = setting ? std::string(trim(*setting)) : std::string();
  if (value == kDesktopProgram) {
    backend.kind = Kind::Desktop;  // named explicitly: used even when missing
  } else if (value == "local") {
    backend.kind = Kind::Local;
  } else if (!value.empty()) {
    backend.kind = Kind::Named;
    backend.program = value;
  } else {
    backend.kind = desktop_on_path ? Kind::Desktop : Kind::Local;
  }
  return backend;
}

BridgeBackend BridgeBackend::from_environment() {
  auto setting = env_raw("PARTWELL_DESKTOP");
  bool named = setting && !trim(*setting).empty();
  // The search path is looked up only when the setting is empty, since choose ignores
  // `desktop_on_path` in every other case.
  BridgeBackend backend = choose(setting, named ? false : program_on_search_path(kDesktopProgram));
  // The headless flag is read only for the local backend.
  if (backend.kind == Kind::Local) backend.headless = headless_from_environment();
  return backend;
}

std::string BridgeBackend::label() const {
  switch (kind) {
    case Kind::Desktop:
      return "ruvo-desktop";
    case Kind::Named:
      return fmt::format("{} (PARTWELL_DESKTOP)", program);
    case Kind::Local:
      break;
  }
  return "built-in Chromium browser (no ruvo-desktop)";
}

std::string BridgeBackend::name() const {
  switch (kind) {
    case Kind::Desktop:
      return kDesktopProgram;
    case Kind::Named:
      return program;
    case Kind::Local:
      break;
  }
  return "built-in browser (no ruvo-desktop)";
}

std::string BridgeBackend::announcement() const {
  switch (kind) {
    case Kind::Desktop:
      return fmt::format("browser: {}", kDesktopProgram);
    case Kind::Named:
      return fmt::format("browser: {} answers in place of {} (PARTWELL_DESKTOP)", program, kDesktopProgram);
    case Kind::Local:
      break;
  }
  return headless ? "browser: built-in Chromium (no ruvo-desktop), headless — its windows show on no screen"
                  : "browser: built-in Chromium (no ruvo-desktop), in a window on this display";
}

namespace {

// The index of the desktop client's name in a command line: first, or right
// after `timeout <seconds>`.
std::optional<std::size_t> desktop_position(const std::vector<std::string>& argv) {
  if (!argv.empty() && argv[0] == kDesktopProgram) return 0;
  // The size test guarantees argv[2] exists; "timeout 30 ruvo-desktop open" gives 2.
  if (argv.size() > 2 && argv[0] == "timeout" && argv[2] == kDesktopProgram) return 2;
  return std::nullopt;
}

}  // namespace

ProcessRunner bridge_runner(const BridgeBackend& backend, ProcessRunner base) {
  // With the real client chosen, the base runner is returned untouched.
  if (backend.kind == BridgeBackend::Kind::Desktop) return base;
  // The lambda holds its own copies of `backend` and `base`, so it outlives the arguments.
  return [backend, base = std::move(base)](const std::vector<std::string>& argv) -> Result<ProcessOutput> {
    auto at = desktop_position(argv);
    if (!at) return base(argv);
    // The local bridge receives the original argv, including any timeout prefix, and `base` is not
    // called.
    if (backend.kind == BridgeBackend::Kind::Local) return run_local_bridge(argv);
    std::vector<std::string> renamed = argv;
    // Only the client's name is swapped: "timeout 30 ruvo-desktop open" becomes "timeout 30
    // <program> open".
    renamed[*at] = backend.program;
    return base(renamed);
  };
}

}  // namespace pw
