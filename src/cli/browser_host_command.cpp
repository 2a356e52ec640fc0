// The hidden mode in which the program serves as the per-user browser host.
// The built-in bridge starts it detached; people never type it.
#include <cstdlib>

#include "local_browser/browser_host.h"
#include "local_browser/local_bridge.h"
#include "cli/commands.h"
#include "core/environment.h"

namespace pw::cli {

namespace {

// PARTWELL_BROWSER_IDLE_SECONDS when it holds a positive number, else half an hour.
std::chrono::seconds host_idle_period() {
  if (auto text = env_raw("PARTWELL_BROWSER_IDLE_SECONDS")) {
    char* end = nullptr;
    long long seconds = std::strtoll(text->c_str(), &end, 10);
    if (end && *end == '\0' && seconds > 0) return std::chrono::seconds(seconds);
  }
  return std::chrono::minutes(30);
}

}  // namespace

void register_browser_host(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), kBrowserHostCommand, "Serve the built-in browser bridge (started on demand)");
  cmd->group("");
  tree.on_run(cmd, [](CommandContext&) { return run_browser_host(host_idle_period()); });
}

}  // namespace pw::cli
