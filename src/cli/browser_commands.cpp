// Commands that drive the browser through the desktop bridge: logins, login,
// mfr-probe and the scrape group.
#include <memory>

#include "cli/commands.h"
#include "projects/plan_guard.h"

namespace pw::cli {

namespace {

// The browser goes nowhere for a chip the user has not seen planned.
Status run_guarded(const std::string& command, const std::string& mpn) {
  if (Status planned = require_planned(mpn); !planned) return planned;
  return not_built(command);
}

}  // namespace

void register_logins(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "logins",
      "Scan the native browser's saved logins across Chrome and Edge profiles and report vendor coverage",
      "Scan the native browser's SAVED LOGINS across every profile (Chrome + Edge), map them to the sourcing "
      "ladder, and report which CAD/distributor vendors you're signed in to + the best profile. ruvo-partwell uses "
      "this to self-drive: it auto-switches to the vendor-authed profile while sourcing");
  tree.on_run(cmd, [](CommandContext&) { return not_built("logins"); });
}

void register_login(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "login", "Open a source's login page so the user can authenticate once");
  auto source = std::make_shared<std::string>();
  positional(cmd, "SOURCE", *source);
  tree.on_run(cmd, [source](CommandContext&) { return not_built("login"); });
}

void register_mfr_probe(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "mfr-probe", "Detect the manufacturer from the MPN and open its product or search page in pup",
      "Detect manufacturer from MPN and open their canonical product / search page in pup. AI: run this BEFORE any "
      "third-party source. The mfr-first rule is enforced in code — `ruvo-partwell mfr-probe <MPN>` either opens the "
      "right URL or tells you we can't infer the manufacturer (in which case the AI must do its own probe). Auto- "
      "records the manufacturer-attempt on info.json.fetched_via_chain");
  struct Args {
    std::string mpn;
    bool no_open = false;
  };
  auto a = std::make_shared<Args>();
  tree.mpn_positional(cmd, a->mpn);
  flag_option(cmd, "--no-open", a->no_open, "Print the URL only, don't open in pup. Useful for scripts");
  tree.on_run(cmd, [a](CommandContext&) { return run_guarded("mfr-probe", a->mpn); });
}

void register_scrape(CommandTree& tree) {
  CLI::App* group = tree.add(
      tree.root(), "scrape", "Drive the pup scrape session; every action heartbeats",
      R"(Drive the ruvo-partwell pup scrape session. Every action auto- heartbeats the dashboard, always uses `profile: "ruvo-partwell"` (NEVER a different profile — that loses vendor login cookies), and logs every step to the fetched_via_chain. The AI calls these instead of raw `ruvo-desktop browser_*` calls so the dashboard shows live progress and credentials are never lost)");

  struct NavigateArgs {
    std::string mpn, url;
    OptionalText stage;
  };
  auto nav = std::make_shared<NavigateArgs>();
  CLI::App* navigate =
      tree.add(*group, "navigate", "Navigate the scrape pup window to a URL. Auto-heartbeats");
  tree.mpn_positional(navigate, nav->mpn);
  positional(navigate, "URL", nav->url);
  optional_option(navigate, "--stage", nav->stage, R"(Stage label for the heartbeat (default: "navigating <url>"))",
                  "STAGE");
  tree.on_run(navigate, [nav](CommandContext&) { return run_guarded("scrape navigate", nav->mpn); });

  struct EvalArgs {
    std::string mpn, expr;
  };
  auto ev = std::make_shared<EvalArgs>();
  CLI::App* eval = tree.add(*group, "eval",
                            "Eval JS in the scrape pup window. Auto-heartbeats. Prints the result to stdout so the AI "
                            "reads it back");
  tree.mpn_positional(eval, ev->mpn);
  positional(eval, "EXPR", ev->expr);
  tree.on_run(eval, [ev](CommandContext&) { return not_built("scrape eval"); });

  auto shot_mpn = std::make_shared<std::string>();
  CLI::App* shot = tree.add(*group, "screenshot", "Screenshot the scrape pup window. Saves to /tmp/ and prints path");
  tree.mpn_positional(shot, *shot_mpn);
  tree.on_run(shot, [shot_mpn](CommandContext&) { return not_built("scrape screenshot"); });

  auto open = std::make_shared<EvalArgs>();
  CLI::App* open_cmd =
      tree.add(*group, "open", "Open the scrape window (or re-open if dead). Always profile=ruvo-partwell");
  tree.mpn_positional(open_cmd, open->mpn);
  positional(open_cmd, "URL", open->expr);
  tree.on_run(open_cmd, [open](CommandContext&) { return run_guarded("scrape open", open->mpn); });
}

}  // namespace pw::cli
