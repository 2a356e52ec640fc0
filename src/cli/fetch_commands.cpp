// Commands that fetch from a source: cse, fetch, wiki-fetch, refetch.
#include <memory>

#include "cli/commands.h"
#include "core/clock.h"
#include "projects/plan_guard.h"
#include "projects/project_store.h"

namespace pw::cli {

namespace {

Status run_cse(const std::string& mpn) {
  if (Status planned = require_planned(mpn); !planned) return planned;
  return not_built("cse");
}

// `--project` files the chip under the project and makes it the active one
// before the guard looks, so a chip fetched for a project counts as planned.
void join_project(CommandContext& ctx, const std::string& project, const std::string& mpn) {
  const auto file = projects_file();
  const std::uint64_t now = unix_now_seconds();
  auto added = add_to_project(file, project, mpn, now);
  if (added && *added) ctx.err << kept_copy_note(file, **added) << "\n";
  auto activated = added ? set_active(file, project, now) : added;
  if (!activated) {
    // Not fatal: the guard below refuses with its own explanation.
    ctx.out.warn("could not add {} to project '{}' ({})", mpn, project, activated.error().message());
    return;
  }
  ctx.out.line("project: {} (added {})", project, mpn);
}

Status run_fetch(CommandContext& ctx, const std::string& mpn, const std::optional<std::string>& project) {
  if (project) join_project(ctx, *project, mpn);
  if (Status planned = require_planned(mpn); !planned) return planned;
  return not_built("fetch");
}

}  // namespace

void register_cse(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "cse",
      "Fetch a part's full CAD bundle from Component Search Engine with a vault credential, without the browser",
      "Fetch a part's full CAD bundle (symbol+footprint+STEP) from Component Search Engine via XHR + basic-auth — no "
      "browser download, no prompts, no questions. ST/TI/NXP/etc. route their EDA models here. First-class + "
      "permanent: works for any user with a CSE login in the credential vault");
  struct Args {
    std::string mpn;
    OptionalText mfr;
  };
  auto a = std::make_shared<Args>();
  tree.mpn_positional(cmd, a->mpn);
  optional_option(cmd, "--mfr", a->mfr, "Manufacturer name for CSE's `mna` param (default: inferred from MPN)", "MFR");
  tree.on_run(cmd, [a](CommandContext&) { return run_cse(a->mpn); });
}

void register_fetch(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "fetch", "Fetch one MPN from the best available source");
  struct Args {
    std::string mpn;
    OptionalText project;
  };
  auto a = std::make_shared<Args>();
  tree.mpn_positional(cmd, a->mpn);
  optional_option(cmd, "--project", a->project, R"(Associate this chip with a project (e.g. "Demo-LED-Nameplate"))",
                  "PROJECT");
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_fetch(ctx, a->mpn, a->project.get()); });
}

void register_wiki_fetch(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "wiki-fetch", "Query the Ruvo Wiki only (ladder step 0) and reuse a published bundle",
      "Query the Ruvo Wiki ONLY (ladder step 0) and reuse a published bundle if one exists. Same code path `fetch` "
      "runs first — exposed standalone so the wiki reuse can be tested without driving the whole vendor ladder");
  auto mpn = std::make_shared<std::string>();
  tree.mpn_positional(cmd, *mpn);
  tree.on_run(cmd, [mpn](CommandContext&) { return not_built("wiki-fetch"); });
}

void register_refetch(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "refetch", "Re-fetch one library file from one source",
      "Re-fetch a specific library file from a specific source. Drives the vendor's product/CAD page in pup, watches "
      "~/Downloads for the resulting bundle, and imports it. Used by `ruvo-partwell validate` when tally returns "
      "`refetch_library_source` — the loop calls this as a subprocess so a divergent kicad_sym can be replaced with "
      "one from a different upstream without a human in the loop\n\n"
      "Sources accepted (canonical slugs): manufacturer, snapmagic, mouser, digikey, arrow, cse_ul, lcsc. Formats "
      "accepted: kicad_sym, kicad_mod, eagle, step, all.");
  struct Args {
    std::string mpn, format, source;
    bool url_only = false;
    std::uint64_t timeout = 180;
  };
  auto a = std::make_shared<Args>();
  tree.mpn_positional(cmd, a->mpn);
  text_option(cmd, "--format", a->format, "What kind of file we want refreshed", "FORMAT")->required();
  text_option(cmd, "--source", a->source, "Which ladder step to refetch from", "SOURCE")->required();
  flag_option(cmd, "--url-only", a->url_only,
              "Don't open pup; just print the canonical URL we'd drive to. Used by validate's autonomous loop to "
              "record provenance without stealing the user's screen");
  cmd->add_option("--timeout", a->timeout, "How long to wait for a download to land in ~/Downloads (seconds)")
      ->type_name("<TIMEOUT>")
      ->capture_default_str();
  tree.on_run(cmd, [a](CommandContext&) { return not_built("refetch"); });
}

}  // namespace pw::cli
