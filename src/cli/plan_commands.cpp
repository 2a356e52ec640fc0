// Commands that scope the work: plan and the project group.
#include <memory>
#include <set>

#include "cli/command_heartbeat.h"
#include "cli/commands.h"
#include "core/clock.h"
#include "dashboard_client/dashboard_surface.h"
#include "core/file_io.h"
#include "core/input_limits.h"
#include "heartbeat/emit_heartbeat.h"
#include "library/library_root.h"
#include "projects/bom_reader.h"
#include "projects/project_store.h"

namespace pw::cli {

namespace {

// A store change that had to keep an unparsable file aside says so once.
Result<KeptCopy> noted(CommandContext& ctx, const std::filesystem::path& file, Result<KeptCopy> result) {
  // A note is written only when the result succeeded and holds a kept copy. It goes to the error
  // stream, so regular output is unchanged. The result is returned as is for the caller to check.
  if (result && *result) ctx.err << kept_copy_note(file, **result) << "\n";
  return result;
}

// A plan typed MPN by MPN heartbeats each one; a plan from a BOM, which may
// name thousands, seeds every card and heartbeats once.
Status run_plan(CommandContext& ctx, const std::vector<std::string>& mpns, const std::string& name,
                bool heartbeat_each) {
  // An empty list is refused before the projects file is written.
  if (mpns.empty()) return Error("no MPNs given.\n  Usage: ruvo-partwell plan <MPN1> <MPN2> ... [--name <plan>]");
  // One timestamp is shared by the store write and every seeded card, so they all carry the same
  // time.
  const std::uint64_t now = unix_now_seconds();
  const auto file = projects_file();
  // One write for the whole plan: created when missing (an existing project
  // keeps its own description), made active, each MPN stored once however
  // often it is given.
  auto planned = noted(ctx, file, plan_project(file, name, "ruvo-partwell plan", mpns, now));
  if (!planned) return planned.error();

  // The user watches the planned cards appear, so the dashboard comes up
  // first; without it the plan still stands.
  if (auto shown = ensure_dashboard(ctx.out, ctx.err, ctx.machine, false); !shown)
    ctx.out.warn("could not auto-open the dashboard ({}); start it with `ruvo-partwell serve`", shown.error());

  ctx.out.line("PLAN '{}' — {} chip(s) queued (the user sees these as planned cards now):", name, mpns.size());
  // For a BOM plan, every MPN after the first is seeded directly and the result ignored; one
  // heartbeat then goes to the first MPN, whose card it seeds. So 2,000 MPNs cost one heartbeat
  // instead of 2,000.
  if (!heartbeat_each) {
    const auto root = library_root();
    for (std::size_t i = 1; i < mpns.size(); ++i) (void)seed_chip_card(root, mpns[i], "planned", now);
    (void)send_heartbeat(ctx, mpns.front(), "planned");
  }
  // The numbered list prints in both modes; only a typed plan heartbeats inside this loop.
  for (std::size_t i = 0; i < mpns.size(); ++i) {
    // The heartbeat seeds the chip's card on the dashboard.
    if (heartbeat_each) (void)send_heartbeat(ctx, mpns[i], "planned");
    ctx.out.line("  {}. {}", i + 1, mpns[i]);
  }
  ctx.out.blank();
  ctx.out.line("Now source them — manufacturer-first, and every verb heartbeats live to the dashboard:");
  ctx.out.line("  ruvo-partwell mfr-probe <MPN>     # required first source (the maker)");
  ctx.out.line("  ruvo-partwell next-source <MPN>   # the next ladder step to try");
  ctx.out.line("  ruvo-partwell gate                # refuses 'done' while any card is incomplete");
  return success();
}

// Pairs a count with the right noun: counted(1, "MPN", "MPNs") gives '1 MPN', while 0 or 2 take
// the plural.
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// The MPNs a plan queues: those given on the command line as they stand, then
// each BOM's in file order, skipping any already queued. What each BOM gave is
// reported; entries that fail the MPN check are named and left out.
Result<std::vector<std::string>> plan_mpns(CommandContext& ctx, std::vector<std::string> mpns,
                                           const std::vector<std::string>& boms,
                                           const std::optional<std::string>& column) {
  // The set starts from the command-line MPNs, so a BOM entry repeating one is skipped. Repeats on
  // the command line itself stay in the list.
  std::set<std::string> queued(mpns.begin(), mpns.end());
  // Limits are read from the environment once and used for every file read and for the running MPN
  // count.
  const InputLimits limits = InputLimits::from_environment();
  // BOMs are read in the order given. The count check runs after each file, so the BOM that pushes
  // the total over the limit fails the plan, even if earlier ones fit.
  for (const std::string& file : boms) {
    auto text = read_bom_file(file, limits);
    // Read and parse errors both gain the BOM's name as context, and the first failing file stops
    // the whole plan before anything is written.
    if (!text) return text.error().context(fmt::format("reading the BOM {}", file));
    auto bom = read_bom(*text, column);
    if (!bom) return bom.error().context(fmt::format("reading the BOM {}", file));
    // This report comes before deduplication: the count is every MPN the BOM gave, not how many
    // are newly queued.
    ctx.out.line("read {} from {} (column \"{}\"); skipped {}, {} blank", counted(bom->mpns.size(), "MPN", "MPNs"),
                 file, bom->column, counted(bom->dnp_rows, "DNP row", "DNP rows"), bom->blank_rows);
    if (bom->from_value_column)
      ctx.out.warn("{} has no part-number column, so the MPNs come from \"{}\": check that they are orderable part "
                   "numbers, not values such as 10k (or name the column with --bom-column <NAME>)",
                   file, bom->column);
    for (const auto& rejected : bom->rejected)
      ctx.out.warn("skipped \"{}\" ({} line {}): not a usable MPN", rejected.text, file, rejected.line);
    // insert().second is true only for an MPN not yet queued, which keeps first-seen order across
    // files.
    for (const auto& mpn : bom->mpns)
      if (queued.insert(mpn).second) mpns.push_back(mpn);
    // Refused whole: nothing is planned from a BOM over the limit.
    if (Status within = check_planned_mpn_count(mpns.size(), limits); !within)
      return within.error().context(fmt::format("reading the BOM {}", file));
  }
  return mpns;
}

// Like the other project commands, this one runs a single store function on projects_file through
// noted, and prints the success line only after that write succeeded.
Status run_project_create(CommandContext& ctx, const std::string& name, const std::string& description) {
  const auto file = projects_file();
  auto done = noted(ctx, file, create_project(file, name, description, unix_now_seconds()));
  if (!done) return done.error();
  ctx.out.ok("created project '{}'", name);
  return success();
}

Status run_project_list(CommandContext& ctx) {
  // load_projects returns the store directly rather than a Result, so listing has no failure path
  // here; the active project is marked in its row.
  ProjectStore store = load_projects(projects_file());
  if (store.projects.empty()) {
    ctx.out.line("no projects. create one with: ruvo-partwell project create <name>");
    return success();
  }
  for (const auto& [name, project] : store.projects)
    ctx.out.line("  {} — {} chips{}", name, project.mpns.size(), store.active == name ? " (active)" : "");
  return success();
}

Status run_project_show(CommandContext& ctx, const std::string& name) {
  ProjectStore store = load_projects(projects_file());
  auto it = store.projects.find(name);
  // An unknown project prints a message but is not an error, so the command still exits zero.
  if (it == store.projects.end()) {
    ctx.out.line("project '{}' not found", name);
    return success();
  }
  const Project& p = it->second;
  ctx.out.line("project: {}", name);
  if (!p.description.empty()) ctx.out.line("  {}", p.description);
  ctx.out.line("  chips ({}):", p.mpns.size());
  for (const auto& mpn : p.mpns) ctx.out.line("    {}", mpn);
  return success();
}

Status run_project_add(CommandContext& ctx, const std::string& name, const std::string& mpn) {
  const auto file = projects_file();
  auto done = noted(ctx, file, add_to_project(file, name, mpn, unix_now_seconds()));
  if (!done) return done.error();
  ctx.out.ok("added {} to project '{}'", mpn, name);
  return success();
}

Status run_project_remove(CommandContext& ctx, const std::string& name, const std::string& mpn) {
  const auto file = projects_file();
  auto done = noted(ctx, file, remove_from_project(file, name, mpn, unix_now_seconds()));
  if (!done) return done.error();
  ctx.out.ok("removed {} from project '{}'", mpn, name);
  return success();
}

// An empty optional clears the active project; a name sets it, and only then does the
// dashboard-filter hint print.
Status run_project_set_active(CommandContext& ctx, const std::optional<std::string>& name) {
  const auto file = projects_file();
  auto done = noted(ctx, file, set_active(file, name, unix_now_seconds()));
  if (!done) return done.error();
  if (name) {
    ctx.out.ok("active project set to '{}'", *name);
    ctx.out.hint("dashboard will now filter to this project's chips");
  } else {
    ctx.out.ok("active project cleared — dashboard shows full library");
  }
  return success();
}

Status run_project_delete(CommandContext& ctx, const std::string& name) {
  const auto file = projects_file();
  auto done = noted(ctx, file, delete_project(file, name, unix_now_seconds()));
  if (!done) return done.error();
  ctx.out.ok("deleted project '{}' (library chips untouched)", name);
  return success();
}

}  // namespace

void register_plan(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "plan",
      "Plan a batch: show the full queue and seed planned dashboard cards before any scraping; required first step",
      "PLAN a batch: show the user the full queue up front + seed planned-state dashboard cards, BEFORE any "
      "scraping. This is the required first step — browser-driving verbs (fetch/mfr-probe/scrape) REFUSE to run for "
      "an MPN that isn't in the active plan. That's the guardrail that stops freelancing");
  struct Args {
    std::vector<std::string> mpns;
    std::string name = "batch";
    std::vector<std::string> boms;
    OptionalText bom_column;
  };
  auto a = std::make_shared<Args>();
  tree.mpn_list(cmd, "MPNS", a->mpns, "The MPNs to source, in order");
  text_option(cmd, "--name", a->name, R"(Name the plan (defaults to "batch"). Becomes the active project)", "NAME")
      ->capture_default_str();
  // Each --bom takes exactly one file and may be repeated. TakeAll keeps every occurrence in order
  // instead of only the last.
  CLI::Option* bom = cmd->add_option("--bom", a->boms,
                                     "Also queue the MPNs of a bill of materials (CSV or TSV export); may be given "
                                     "more than once")
                         ->type_name("<FILE>")
                         ->expected(1)
                         ->allow_extra_args(false)  // `--bom a.csv X`: X is an MPN, not a second BOM
                         ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // needs(bom) makes --bom-column without any --bom a parse error.
  optional_option(cmd, "--bom-column", a->bom_column,
                  "The BOM column that holds the MPNs, when its header does not make that clear", "BOM_COLUMN")
      ->needs(bom);
  // BOM MPNs are gathered before run_plan, so a bad BOM fails before anything is written. With no
  // --bom, each MPN gets its own heartbeat.
  tree.on_run(cmd, [a](CommandContext& ctx) -> Status {
    auto mpns = plan_mpns(ctx, a->mpns, a->boms, a->bom_column.get());
    if (!mpns) return mpns.error();
    return run_plan(ctx, *mpns, a->name, a->boms.empty());
  });
}

void register_project(CommandTree& tree) {
  CLI::App* group = tree.add(tree.root(), "project", "Manage projects",
                             "Manage projects — scope ruvo-partwell work to a named project so the dashboard shows "
                             "only the chips you care about right now");
  struct Args {
    std::string name, mpn, description;
  };
  // All subcommands share one Args. Only the parsed subcommand fills its positionals, so each
  // lambda reads the fields its own subcommand set.
  auto a = std::make_shared<Args>();

  CLI::App* create = tree.add(*group, "create", "Create a new project");
  positional(create, "NAME", a->name);
  text_option(create, "--description", a->description, "Short description of the project", "DESCRIPTION");
  tree.on_run(create, [a](CommandContext& ctx) { return run_project_create(ctx, a->name, a->description); });

  CLI::App* list = tree.add(*group, "list", "List all projects");
  tree.on_run(list, [](CommandContext& ctx) { return run_project_list(ctx); });

  CLI::App* show = tree.add(*group, "show", "Show chips in a project");
  positional(show, "NAME", a->name);
  tree.on_run(show, [a](CommandContext& ctx) { return run_project_show(ctx, a->name); });

  CLI::App* add = tree.add(*group, "add", "Add an MPN to a project");
  positional(add, "NAME", a->name);
  tree.mpn_positional(add, a->mpn);
  tree.on_run(add, [a](CommandContext& ctx) { return run_project_add(ctx, a->name, a->mpn); });

  CLI::App* remove = tree.add(*group, "remove", "Remove an MPN from a project");
  positional(remove, "NAME", a->name);
  // Not checked: an entry that names no valid chip can still be taken out.
  positional(remove, "MPN", a->mpn);
  tree.on_run(remove, [a](CommandContext& ctx) { return run_project_remove(ctx, a->name, a->mpn); });

  CLI::App* activate = tree.add(*group, "activate", "Set the active project (filters the dashboard)");
  positional(activate, "NAME", a->name);
  tree.on_run(activate, [a](CommandContext& ctx) { return run_project_set_active(ctx, a->name); });

  CLI::App* deactivate = tree.add(*group, "deactivate", "Clear the active project (show full library)");
  // deactivate passes nullopt, which run_project_set_active takes as clearing the active project.
  tree.on_run(deactivate, [](CommandContext& ctx) { return run_project_set_active(ctx, std::nullopt); });

  CLI::App* del = tree.add(*group, "delete", "Delete a project (does not delete library chips)");
  positional(del, "NAME", a->name);
  tree.on_run(del, [a](CommandContext& ctx) { return run_project_delete(ctx, a->name); });
}

}  // namespace pw::cli
