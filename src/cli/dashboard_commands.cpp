// Commands around the live dashboard: heartbeat, selfcheck, hint and the
// dashboard group.
#include <cstdint>
#include <memory>

#include "cli/command_heartbeat.h"
#include "cli/commands.h"

namespace pw::cli {


void register_heartbeat(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "heartbeat", "Heartbeat the dashboard before every state change",
      R"(Heartbeat the dashboard. Run before every state change so users see live progress. Stages are short labels: "navigating UL", "captcha solved", "downloading STEP", "imported", "stuck — needs login", etc)");
  struct Args {
    std::string mpn, stage;
  };
  auto a = std::make_shared<Args>();
  positional(cmd, "MPN", a->mpn);
  positional(cmd, "STAGE", a->stage);
  tree.on_run(cmd, [a](CommandContext& ctx) { return send_heartbeat(ctx, a->mpn, a->stage); });
}

void register_selfcheck(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "selfcheck",
      "Verify the rails before a fetch (dashboard reachable, heartbeat fresh, pup session open); fails with HINT "
      "lines",
      "Verify the rails before a fetch — dashboard reachable, heartbeat fresh, pup session 'ruvo-partwell' open. "
      "Fails with HINT lines so the next step is mechanical, not remembered");
  tree.on_run(cmd, [](CommandContext&) { return not_built("selfcheck"); });
}

void register_hint(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "hint", "Print a HINT line about what to do next",
                           "Print a HINT line about what to do next, based on current state. Useful when an AI agent "
                           "has lost the thread mid-batch");
  tree.on_run(cmd, [](CommandContext&) { return not_built("hint"); });
}

void register_dashboard(CommandTree& tree) {
  CLI::App* group = tree.add(tree.root(), "dashboard", "Manage the dashboard surface",
                             "Manage the dashboard surface — auto-(re)open it (default), force a fresh window, or set "
                             "the surface preference");

  auto force = std::make_shared<bool>(false);
  CLI::App* ensure = tree.add(*group, "ensure", "Make sure the dashboard is up and visible. Idempotent. Pup by default");
  flag_option(ensure, "--force", *force, "Re-open even if a ruvo-partwell pup window is already detected");
  tree.on_run(ensure, [force](CommandContext&) { return not_built("dashboard ensure"); });

  auto surface = std::make_shared<std::string>();
  CLI::App* set_surface = tree.add(
      *group, "set-surface",
      "Set the surface preference: pup or webview (saved at ~/.config/ruvo-partwell/dashboard.json). Pup is the "
      "default since the tool needs pup anyway to drive vendor sites");
  positional(set_surface, "SURFACE", *surface, R"(Either "pup" or "webview")");
  tree.on_run(set_surface, [surface](CommandContext&) { return not_built("dashboard set-surface"); });

  CLI::App* show = tree.add(*group, "surface", "Print the current surface preference");
  tree.on_run(show, [](CommandContext&) { return not_built("dashboard surface"); });
}

}  // namespace pw::cli
