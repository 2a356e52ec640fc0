// Commands around the live dashboard: heartbeat, selfcheck, hint and the
// dashboard group.
#include <cstdint>
#include <memory>
#include <optional>

#include "cli/command_heartbeat.h"
#include "cli/commands.h"
#include "core/runtime_settings.h"
#include "dashboard_client/dashboard_surface.h"
#include "dashboard_client/surface_preference.h"
#include "heartbeat/heartbeat_record.h"
#include "hints/heartbeat_hint.h"
#include "hints/selfcheck.h"
#include "desktop_bridge/pup_session_state.h"
#include "desktop_bridge/session_names.h"
#include "desktop_bridge/bridge_backend.h"

namespace pw::cli {

namespace {

// The selfcheck hands four probes to pw::run_selfcheck: opening the dashboard if needed, its
// reachability, the last heartbeat and the main pup session. The probe lambdas capture these
// locals by reference and so are only usable during this call.
Status run_selfcheck(CommandContext& ctx) {
  BridgeClient bridge = BridgeClient::from_environment(ctx.out, ctx.err);
  // Said only when something other than the desktop client answers.
  if (auto backend = BridgeBackend::from_environment(); backend.kind != BridgeBackend::Kind::Desktop)
    ctx.out.ok("browser bridge: {}", backend.label());
  // Making sure the dashboard is up already probes it (each probe makes the
  // server walk the library): its last answer is the check's answer.
  std::optional<bool> last_probe;
  DashboardPlatform platform = DashboardPlatform::system(ctx.machine);
  // Every reachability probe, including those ensure_dashboard makes, stores its answer, and the
  // assignment also yields it. If ensure probes twice and gets false then true, last_probe holds
  // true.
  platform.reachable = [&last_probe, probe = platform.reachable] { return *(last_probe = probe()); };
  // The second probe reuses the last stored answer and asks the server again only when
  // ensure_dashboard never probed. ensure_dashboard gets false, the value the ensure command
  // passes when --force is absent.
  SelfcheckProbes probes{
      [&] { return ensure_dashboard(ctx.out, bridge, platform, false); },
      [&] { return last_probe ? *last_probe : platform.reachable(); },
      [] { return read_last_heartbeat(); },
      [&] { return pup_session_state(bridge, ctx.out, kMainSession); },
  };
  // The port and the machine's clock go along so the heartbeat can be judged against now.
  return pw::run_selfcheck(ctx.out, probes, dashboard_port(), ctx.machine.now_seconds());
}

// Never fails; the hints come from the last recorded heartbeat read against the machine's current
// time.
Status run_hint(CommandContext& ctx) {
  print_heartbeat_hints(ctx.out, read_last_heartbeat(), ctx.machine.now_seconds());
  return success();
}

Status run_dashboard_surface(CommandContext& ctx) {
  // Shows the webview word when surface_is_webview holds, else the pup word.
  ctx.out.line("dashboard surface: {}",
               surface_word(surface_is_webview() ? DashboardSurface::Webview : DashboardSurface::Pup));
  ctx.out.hint("change with `ruvo-partwell dashboard set-surface pup|webview`");
  return success();
}

Status run_dashboard_set_surface(CommandContext& ctx, const std::string& word) {
  auto surface = parse_surface_word(word);
  // Any word parse_surface_word rejects stops here, before anything is stored.
  if (!surface) return Error("surface must be 'pup' or 'webview'");
  // store_surface yields the file it wrote, which the confirmation names.
  auto file = store_surface(*surface);
  if (!file) return file.error();
  ctx.out.ok("dashboard surface set to {} ({})", surface_word(*surface), file->string());
  ctx.out.hint("verify with `ruvo-partwell dashboard ensure`");
  return success();
}

}  // namespace


void register_heartbeat(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "heartbeat", "Heartbeat the dashboard before every state change",
      R"(Heartbeat the dashboard. Run before every state change so users see live progress. Stages are short labels: "navigating UL", "captcha solved", "downloading STEP", "imported", "stuck — needs login", etc)");
  struct Args {
    std::string mpn, stage;
  };
  // The parsed MPN and STAGE live in this shared struct, kept alive by the action's capture, so
  // the references bound to them stay valid.
  auto a = std::make_shared<Args>();
  // "" is the placeholder of a heartbeat that concerns no chip.
  tree.mpn_positional(cmd, a->mpn, "", {""});
  // Taken after the MPN, so the order is MPN then STAGE; both are required.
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
  tree.on_run(cmd, [](CommandContext& ctx) { return run_selfcheck(ctx); });
}

void register_hint(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "hint", "Print a HINT line about what to do next",
                           "Print a HINT line about what to do next, based on current state. Useful when an AI agent "
                           "has lost the thread mid-batch");
  tree.on_run(cmd, [](CommandContext& ctx) { return run_hint(ctx); });
}

void register_dashboard(CommandTree& tree) {
  CLI::App* group = tree.add(tree.root(), "dashboard", "Manage the dashboard surface",
                             "Manage the dashboard surface — auto-(re)open it (default), force a fresh window, or set "
                             "the surface preference");

  // Shared between the flag binding and the action so the action reads the parsed value; false
  // unless --force is given.
  auto force = std::make_shared<bool>(false);
  CLI::App* ensure = tree.add(*group, "ensure", "Make sure the dashboard is up and visible. Idempotent. Pup by default");
  flag_option(ensure, "--force", *force, "Re-open even if a ruvo-partwell pup window is already detected");
  // This overload of ensure_dashboard takes the error stream and the machine, where selfcheck
  // passes a bridge and a platform.
  tree.on_run(ensure, [force](CommandContext& ctx) { return ensure_dashboard(ctx.out, ctx.err, ctx.machine, *force); });

  auto surface = std::make_shared<std::string>();
  CLI::App* set_surface = tree.add(
      *group, "set-surface",
      "Set the surface preference: pup or webview (saved at ~/.config/ruvo-partwell/dashboard.json). Pup is the "
      "default since the tool needs pup anyway to drive vendor sites");
  // CLI11 accepts any word here; the check is done in run_dashboard_set_surface.
  positional(set_surface, "SURFACE", *surface, R"(Either "pup" or "webview")");
  tree.on_run(set_surface,
              [surface](CommandContext& ctx) { return run_dashboard_set_surface(ctx, *surface); });

  // The surface subcommand only reads the preference and changes nothing.
  CLI::App* show = tree.add(*group, "surface", "Print the current surface preference");
  tree.on_run(show, [](CommandContext& ctx) { return run_dashboard_surface(ctx); });
}

}  // namespace pw::cli
