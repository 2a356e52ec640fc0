// Commands that drive the browser through the desktop bridge: logins, login,
// mfr-probe and the scrape group.
#include <memory>

#include "cli/browser_context.h"
#include "cli/command_heartbeat.h"
#include "cli/commands.h"
#include "core/clock.h"
#include "core/text.h"
#include "hints/next_step_hints.h"
#include "library/library_root.h"
#include "projects/plan_guard.h"
#include "desktop_bridge/session_names.h"
#include "desktop_bridge/vendor_logins.h"
#include "sourcing/fetch_chain.h"
#include "sourcing/manufacturer_detection.h"
#include "core/shell_word.h"

namespace pw::cli {

namespace {

// The browser goes nowhere for a chip the user has not seen planned.
Status check_planned(const std::string& mpn) {
  // check_mpn runs first, so a malformed MPN is refused before the plan is consulted.
  if (Status valid = check_mpn(mpn); !valid) return valid;
  return require_planned(mpn);
}

// A scrape action that failed with no page open says how to open one, and
// who answered (the agent may not know the built-in browser stands in).
Error scrape_failure(CommandBrowser& browser, const std::string& mpn, const Error& failure) {
  // When a scrape page is open, the failure is passed on unchanged. Otherwise context adds the
  // open command for this MPN, quoted by shell_word so it can be pasted, and names the bridge
  // backend that answered.
  if (browser.session().scrape_page_open()) return failure;
  return failure.context(fmt::format("no page is open in the scrape window ({}) — run `ruvo-partwell scrape open {} "
                                     "<URL>` first",
                                     browser.bridge().backend().name(), shell_word(mpn)));
}

Status run_scrape_open(CommandContext& ctx, const std::string& mpn, const std::string& url) {
  if (Status planned = check_planned(mpn); !planned) return planned;
  // shown_url gives the form that is printed and heartbeated; the full url is what is navigated
  // to.
  const std::string shown = shown_url(url);
  (void)send_heartbeat(ctx, mpn, fmt::format("scrape: opening {}", utf8_prefix(shown, 60)));
  // The heartbeat is sent before the browser is touched and its result is discarded, so a failed
  // heartbeat never stops the scrape.
  CommandBrowser browser(ctx);
  // Opening and navigating both go through scrape_navigate; they differ only in heartbeat text and
  // hints.
  if (Status moved = browser.session().scrape_navigate(url); !moved) return moved;
  ctx.out.ok("scrape tab open at {} ({})", shown, browser.session().surface().label());
  ctx.out.hint("page is loading. Next: `ruvo-partwell scrape eval {} '<JS>'` to inspect, or `ruvo-partwell scrape "
               "screenshot {}`.",
               shell_word(mpn), shell_word(mpn));
  return success();
}

// A --stage label replaces the default heartbeat text. The URL in that text is cut to 50
// characters here and to 60 in scrape open.
Status run_scrape_navigate(CommandContext& ctx, const std::string& mpn, const std::string& url,
                           const std::optional<std::string>& stage) {
  if (Status planned = check_planned(mpn); !planned) return planned;
  const std::string shown = shown_url(url);
  (void)send_heartbeat(ctx, mpn, stage ? *stage : fmt::format("navigating {}", utf8_prefix(shown, 50)));
  CommandBrowser browser(ctx);
  if (Status moved = browser.session().scrape_navigate(url); !moved) return moved;
  ctx.out.ok("navigated to {}", shown);
  ctx.out.hint("page loaded. Next: eval JS to find download links, or screenshot. Check `ruvo-partwell next-source "
               "{}` if this source lacks what you need.",
               mpn);
  return success();
}

Status run_scrape_eval(CommandContext& ctx, const std::string& mpn, const std::string& expression) {
  // Unlike open and navigate, eval and screenshot only validate the MPN and do not require it to
  // be planned, so they can act on a page that is already open.
  if (Status valid = check_mpn(mpn); !valid) return valid;
  // The heartbeat shows the head of the expression, with "…" appended only when the head is
  // shorter than the whole.
  std::string_view head = utf8_prefix(expression, 40);
  (void)send_heartbeat(ctx, mpn,
                       fmt::format("scrape eval: {}{}", head, head.size() < expression.size() ? "…" : ""));
  CommandBrowser browser(ctx);
  // A failed eval goes through scrape_failure, which adds the open command only when no page is
  // open.
  auto result = browser.session().scrape_eval(expression);
  if (!result) return scrape_failure(browser, mpn, result.error());
  // The result is printed as pretty JSON so the caller can read it back from stdout.
  ctx.out.line("{}", to_pretty_json(*result));
  ctx.out.hint("read the result. For a PDF URL use `ruvo-partwell pup-pdf-fetch {} --pdf-url <url>`; for CAD use "
               "`ruvo-partwell refetch {} --format <fmt> --source <src>`.",
               shell_word(mpn), shell_word(mpn));
  return success();
}

Status run_scrape_screenshot(CommandContext& ctx, const std::string& mpn) {
  if (Status valid = check_mpn(mpn); !valid) return valid;
  (void)send_heartbeat(ctx, mpn, "scrape: taking screenshot");
  CommandBrowser browser(ctx);
  auto reply = browser.session().scrape_screenshot();
  if (!reply) return scrape_failure(browser, mpn, reply.error());
  // The path comes from the reply's savedTo, else from output, else it is the placeholder
  // "(captured)"; ok is printed in every case.
  std::string path = "(captured)";
  if (const std::string* saved = json_string(*reply, "savedTo")) path = *saved;
  else if (const std::string* output = json_string(*reply, "output")) path = *output;
  ctx.out.ok("screenshot {}", path);
  ctx.out.hint("look at the screenshot. If a modal blocks, dismiss it with `scrape eval` first.");
  return success();
}

Status run_mfr_probe(CommandContext& ctx, const std::string& mpn, bool no_open) {
  if (Status planned = check_planned(mpn); !planned) return planned;
  // detect_manufacturer works from the MPN alone. When it finds no maker the command still
  // succeeds, with a warning and a hint, so the caller probes by hand instead of seeing a failure.
  auto maker = detect_manufacturer(mpn);
  if (!maker) {
    ctx.out.warn("could not infer manufacturer for {} from prefix table.", mpn);
    ctx.out.hint("identify the manufacturer manually (datasheet header, distributor product page) and open "
                 "<mfr>.com directly. Then heartbeat: `ruvo-partwell heartbeat {} \"probing <vendor>.com\"` so the "
                 "chain records it.",
                 shell_word(mpn));
    return success();
  }
  ctx.out.ok("detected manufacturer {} for {}", maker->name, mpn);
  ctx.out.line("URL: {}", maker->url);
  (void)append_chain_entry(chip_dir(library_root(), mpn), mpn, Source::Manufacturer, outcome::kAttempted,
                           fmt::format("auto-probe → {}", maker->url), unix_now_seconds());
  // The manufacturer attempt was already written to the chip's chain above, so it is recorded even
  // with --no-open or when opening fails; the append's result is ignored.
  if (!no_open) {
    CommandBrowser browser(ctx);
    Status opened = browser.session().open_in_session(kMainSession, kPupProfile, maker->url);
    // A failure to open is only a hint, not an error: the URL printed above is enough to go on.
    if (opened)
      ctx.out.ok("opened {} in the ruvo-partwell window ({})", maker->url, browser.session().surface().label());
    else
      ctx.out.hint("could not auto-open ({}) — open the URL above manually", opened.error().message());
  }
  ctx.out.hint("walk the page (Documentation, Tools & Software, CAD icon, Resources). When you decide whether the mfr "
               "has the CAD or not, heartbeat with `ruvo-partwell heartbeat {} \"manufacturer: <result>\"` so the "
               "chain auto-updates.",
               shell_word(mpn));
  // Without this the agent clicks Download and never brings the file in.
  ctx.out.hint("found the CAD? `ruvo-partwell refetch {} --format all --source manufacturer` watches Downloads "
               "while you click the download, then pulls and imports what lands.",
               shell_word(mpn));
  return success();
}

Status run_login(CommandContext& ctx, const std::string& source) {
  // The words "list" and "all" are checked before the catalogue lookup, so they take precedence
  // over any catalogue alias with the same spelling.
  if (source == "list") {
    ctx.out.line("known sources:");
    for (const auto& page : login_catalog()) {
      ctx.out.line("  {:<18}  {}", page.alias, page.name);
      ctx.out.line("  {:<18}  {}", "", page.url);
    }
    return success();
  }
  if (source == "all") {
    ctx.out.line("opening login pages for all sources as tabs in profile '{}'", kPupProfile);
    CommandBrowser browser(ctx);
    for (const auto& page : login_catalog()) {
      ctx.out.line("  → {}: {}", page.alias, page.url);
      (void)browser.session().open_tab(kMainSession, page.url);
      // Each page is first offered as a tab, with the result ignored, then opened as a window. A
      // window failure ends the loop and leaves the later pages unopened.
      if (Status opened = browser.session().open_window(kMainSession, kPupProfile, page.url); !opened) return opened;
    }
    ctx.out.blank();
    ctx.out.line("log in to each, then 'Stay signed in' / Smart Lock will keep cookies for ~30 days.");
    return success();
  }
  // An unknown alias is an error that points to both the list and all forms.
  const LoginPage* page = find_login_page(source);
  if (!page)
    return Error(fmt::format("unknown source '{}' — run `ruvo-partwell login list` to see available sources, or "
                             "`ruvo-partwell login all` to open every source",
                             source));
  ctx.out.line("opening {} for login — cookies will persist in profile '{}'", page->url, kPupProfile);
  CommandBrowser browser(ctx);
  if (Status opened = browser.session().open_window(kMainSession, kPupProfile, page->url); !opened) return opened;
  print_hints(ctx.out, "login", std::nullopt);
  return success();
}

Status run_logins(CommandContext& ctx) {
  CommandBrowser browser(ctx);
  // This only reads the saved logins through the session and prints the report built from them.
  ctx.out.text(logins_report(browser.session().saved_logins()));
  return success();
}

}  // namespace

void register_logins(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "logins",
      "Scan the native browser's saved logins across Chrome and Edge profiles and report vendor coverage",
      "Scan the native browser's SAVED LOGINS across every profile (Chrome + Edge), map them to the sourcing "
      "ladder, and report which CAD/distributor vendors you're signed in to + the best profile. ruvo-partwell uses "
      "this to self-drive: it auto-switches to the vendor-authed profile while sourcing");
  // logins takes no arguments, so its closure captures nothing.
  tree.on_run(cmd, [](CommandContext& ctx) { return run_logins(ctx); });
}

void register_login(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "login", "Open a source's login page so the user can authenticate once");
  // The parsed value lives in a shared_ptr captured by the run lambda, so it outlives this
  // function and is filled in by the parser before the lambda runs.
  auto source = std::make_shared<std::string>();
  positional(cmd, "SOURCE", *source);
  tree.on_run(cmd, [source](CommandContext& ctx) { return run_login(ctx, *source); });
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
  // The MPN is positional; no_open stays false unless --no-open is given.
  tree.mpn_positional(cmd, a->mpn);
  flag_option(cmd, "--no-open", a->no_open, "Print the URL only, don't open in pup. Useful for scripts");
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_mfr_probe(ctx, a->mpn, a->no_open); });
}

void register_scrape(CommandTree& tree) {
  CLI::App* group = tree.add(
      tree.root(), "scrape", "Drive the pup scrape session; every action heartbeats",
      R"(Drive the ruvo-partwell pup scrape session. Every action auto- heartbeats the dashboard, always uses `profile: "ruvo-partwell"` (NEVER a different profile — that loses vendor login cookies), and logs every step to the fetched_via_chain. The AI calls these instead of raw `ruvo-desktop browser_*` calls so the dashboard shows live progress and credentials are never lost)");

  struct NavigateArgs {
    std::string mpn, url;
    OptionalText stage;
  };
  // Each subcommand gets its own argument holder, so values parsed for one never reach another.
  auto nav = std::make_shared<NavigateArgs>();
  CLI::App* navigate =
      tree.add(*group, "navigate", "Navigate the scrape pup window to a URL. Auto-heartbeats");
  tree.mpn_positional(navigate, nav->mpn);
  positional(navigate, "URL", nav->url);
  optional_option(navigate, "--stage", nav->stage, R"(Stage label for the heartbeat (default: "navigating <url>"))",
                  "STAGE");
  tree.on_run(navigate,
              [nav](CommandContext& ctx) { return run_scrape_navigate(ctx, nav->mpn, nav->url, nav->stage.get()); });

  struct EvalArgs {
    std::string mpn, expr;
  };
  auto ev = std::make_shared<EvalArgs>();
  CLI::App* eval = tree.add(*group, "eval",
                            "Eval JS in the scrape pup window. Auto-heartbeats. Prints the result to stdout so the AI "
                            "reads it back");
  tree.mpn_positional(eval, ev->mpn);
  positional(eval, "EXPR", ev->expr);
  tree.on_run(eval, [ev](CommandContext& ctx) { return run_scrape_eval(ctx, ev->mpn, ev->expr); });

  auto shot_mpn = std::make_shared<std::string>();
  CLI::App* shot = tree.add(*group, "screenshot", "Screenshot the scrape pup window. Saves to /tmp/ and prints path");
  tree.mpn_positional(shot, *shot_mpn);
  tree.on_run(shot, [shot_mpn](CommandContext& ctx) { return run_scrape_screenshot(ctx, *shot_mpn); });

  // scrape open reuses EvalArgs, with its expr field holding the URL.
  auto open = std::make_shared<EvalArgs>();
  CLI::App* open_cmd =
      tree.add(*group, "open", "Open the scrape window (or re-open if dead). Always profile=ruvo-partwell");
  tree.mpn_positional(open_cmd, open->mpn);
  positional(open_cmd, "URL", open->expr);
  tree.on_run(open_cmd, [open](CommandContext& ctx) { return run_scrape_open(ctx, open->mpn, open->expr); });
}

}  // namespace pw::cli
