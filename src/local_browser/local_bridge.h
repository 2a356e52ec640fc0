// The built-in bridge: answers a desktop-client command line
// (`ruvo-desktop [--target T] <command> [<json>]`, or the same behind
// `timeout <seconds>`) on this machine, the way the desktop client would: the
// JSON reply on standard output and its exit status. Browser commands go to
// the per-user browser host, started on first need; the file commands are
// answered right here; the CAD-tool commands say they need the desktop.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json_text.h"
#include "core/process.h"

namespace pw {

Result<ProcessOutput> run_local_bridge(const std::vector<std::string>& argv);

// One request to the browser host, starting it when nobody answers on its
// socket. The program to start is this executable in its host mode.
Result<ProcessOutput> ask_browser_host(const std::string& command, const Json& argument);

// The hidden command word that runs the host.
inline constexpr const char* kBrowserHostCommand = "browser-host";

}  // namespace pw
