// Which program answers the bridge calls. The desktop client when it is on
// the search path; otherwise (or with PARTWELL_DESKTOP=local) the built-in
// browser backend; PARTWELL_DESKTOP=<program> names another client. Only the
// runner changes: command words, arguments, replies and recovery stay those
// of the desktop client.
#pragma once

#include <optional>
#include <string>

#include "core/process_runner.h"

namespace pw {

struct BridgeBackend {
  enum class Kind { Desktop, Local, Named } kind = Kind::Desktop;
  std::string program;    // the program run in place of the desktop client (Named)
  bool headless = false;  // Local: the built-in browser shows no window on any screen

  // From PARTWELL_DESKTOP and whether the desktop client is on PATH.
  static BridgeBackend choose(const std::optional<std::string>& setting, bool desktop_on_path);
  static BridgeBackend from_environment();

  // For selfcheck: which backend answers.
  std::string label() const;
  // Who answered, in error messages: "ruvo-desktop", the built-in browser,
  // or the program named in its place.
  std::string name() const;
  // The line a command prints once when another backend than the desktop
  // client answers, so nobody mistakes it for the user's desktop.
  std::string announcement() const;
  // The built-in browser running where nobody can see its windows.
  bool nobody_sees_windows() const { return kind == Kind::Local && headless; }
};

// Runs desktop-client command lines on `backend`; other programs (curl, the
// CAD tools) pass through `base` unchanged.
ProcessRunner bridge_runner(const BridgeBackend& backend, ProcessRunner base);

}  // namespace pw
