// deliver: a chip's KiCad files into a KiCad library on this machine — the
// user's personal library, or a board's project library.
#include <algorithm>
#include <memory>
#include <set>

#include "cli/commands.h"
#include "core/clock.h"
#include "core/file_io.h"
#include "core/text.h"
#include "deliver/kicad_library_delivery.h"
#include "library/library_root.h"
#include "projects/project_store.h"

namespace pw::cli {

namespace {

// --lib-name defaults to kDefaultKicadLibrary, which help shows. --kicad-project is an
// OptionalText so an absent option can be told from an empty one.
struct DeliverArgs {
  std::vector<std::string> mpns;
  bool plan = false;
  OptionalText project;
  std::string library = kDefaultKicadLibrary;
  bool force = false;
};

// The chips asked for: those named, then the active plan's, each once.
Result<std::vector<std::string>> chips_to_deliver(const DeliverArgs& a) {
  // Named chips keep their command-line order and a set drops repeats, with the plan's chips
  // following; names A B A with a plan of B C give A B C.
  std::vector<std::string> mpns;
  std::set<std::string> seen;
  for (const auto& mpn : a.mpns)
    if (seen.insert(mpn).second) mpns.push_back(mpn);
  if (a.plan) {
    ProjectStore store = load_projects(projects_file());
    // No active plan, and an active name missing from the store, both end in the same error.
    auto active = store.active ? store.projects.find(*store.active) : store.projects.end();
    if (active == store.projects.end())
      return Error("there is no active plan; plan one with `ruvo-partwell plan <MPN>…` or name the chips");
    for (const auto& mpn : active->second.mpns)
      if (seen.insert(mpn).second) mpns.push_back(mpn);
  }
  // Also reached when --plan finds an active plan with no chips and none were named.
  if (mpns.empty()) return Error("name the chips to deliver, or give --plan for the active plan's");
  return mpns;
}

// Joins the message and each cause with ": ", so a message with two causes becomes "message:
// first: second".
std::string error_text(const Error& e) {
  std::string text = e.message();
  for (const auto& cause : e.causes()) text += ": " + cause;
  return text;
}

// One line per table touched. Added, created and already-present tables are reported as done. A
// replaced or unreadable table is a warning; for an unreadable one, the line to add by hand is
// spelled out with the symbol or footprint URI to match the table's kind.
void report_tables(Reporter& out, const KicadDestination& d, const DeliveryOutcome& outcome) {
  for (const auto& t : outcome.tables) {
    switch (t.kind) {
      case TableOutcome::Kind::Added:
        out.ok("registered {} in {} ({})", d.library, t.file.string(), t.owner);
        break;
      case TableOutcome::Kind::Created:
        out.ok("created {} naming {}", t.file.string(), d.library);
        break;
      case TableOutcome::Kind::AlreadyThere:
        out.ok("{} was already registered in {}", d.library, t.file.string());
        break;
      case TableOutcome::Kind::Replaced:
        out.warn("{} could not be read ({}); its old content is kept in {} and a new table names {}", t.file.string(),
                 t.detail, t.kept_copy ? t.kept_copy->string() : "?", d.library);
        break;
      case TableOutcome::Kind::Unparsable:
        out.warn("{} could not be read ({}), so it was left as it is and {} does not list {}; mend it in KiCad, then "
                 "add this line to it: {}",
                 t.file.string(), t.detail, t.owner, d.library,
                 lib_table_entry(d.library, t.table == LibTableKind::Symbols ? d.symbol_uri() : d.footprint_uri(),
                                 "Parts delivered by ruvo-partwell"));
        break;
    }
  }
}

Status run_deliver(CommandContext& ctx, const DeliverArgs& a) {
  // The library name is checked before the chip list or any destination is worked out.
  if (auto named = check_library_name(a.library); !named) return named;
  auto mpns = chips_to_deliver(a);
  if (!mpns) return mpns.error();

  KicadDestination destination;
  std::optional<KicadPlaces> places;
  // --kicad-project picks the board's library; otherwise the personal library is found from the
  // environment, and only on that path is `places` filled.
  if (a.project.given()) {
    auto project = project_destination(a.project.value, a.library);
    if (!project) return project.error();
    destination = std::move(*project);
  } else {
    auto found = KicadPlaces::from_environment();
    if (!found) return found.error();
    places = *found;
    destination = personal_destination(*places, a.library);
  }

  // Every chip is read and checked before anything is written.
  std::vector<PreparedChip> chips;
  std::vector<std::string> refused;
  const fs::path root = library_root();
  // A chip without a folder and one that prepare_chip refuses are both listed as REFUSED and
  // skipped, so one bad chip does not stop the rest.
  for (const auto& mpn : *mpns) {
    fs::path dir = chip_dir(root, mpn);
    std::error_code ec;
    // The error_code form of is_directory returns false instead of throwing when the path cannot
    // be inspected.
    Result<PreparedChip> chip = fs::is_directory(dir, ec)
                                    ? prepare_chip(dir, mpn, destination, a.force)
                                    : Result<PreparedChip>(Error(fmt::format("no chip {} in the library ({})", mpn, dir.string())));
    if (!chip) {
      ctx.out.line("REFUSED: {}", error_text(chip.error()));
      refused.push_back(mpn);
      continue;
    }
    chips.push_back(std::move(*chip));
  }
  // When every chip is refused, nothing is written at all.
  if (chips.empty())
    return Error(fmt::format("nothing delivered: {} refused", join(refused, ", ")));

  // All prepared chips go out in one write stamped with one time.
  auto outcome = write_kicad_delivery(chips, destination, unix_now_seconds());
  if (!outcome) return outcome.error();

  for (const auto& chip : chips) {
    ctx.out.ok("{} → {}:{} ({}; {})", chip.mpn, destination.library, chip.item, join(chip.delivered, " + "),
               chip.check_verdict);
    if (chip.check_failed) ctx.out.warn("{} was delivered although its pins and pads disagree (--force)", chip.mpn);
  }
  // Summary of the library: its folder, the symbol file with its count, then the footprint and
  // model folders; a count of 1 prints "symbol", 2 prints "symbols".
  ctx.out.ok("library {} in {}: {} ({} symbol{}), {}/, {}/", destination.library, destination.folder.string(),
             destination.symbol_file().filename().string(), outcome->symbols_in_library,
             outcome->symbols_in_library == 1 ? "" : "s",
             destination.footprint_folder().filename().string(), destination.model_folder().filename().string());
  report_tables(ctx.out, destination, *outcome);

  // Missing tables are only warned about once some table was registered.
  if (outcome->registered())
    for (const auto& missing : destination.missing_tables)
      ctx.out.warn("there is no {}, so KiCad {} does not list {} (start that KiCad once and deliver again)",
                   missing.string(), missing.parent_path().filename().string(), destination.library);
  // For a personal library with nothing registered, no table is created, and the manual lines and
  // the project alternative are printed. Otherwise the hint names the first chip as library:item.
  if (!destination.project && !outcome->registered()) {
    ctx.out.warn("KiCad has no global library tables under {} (it has not run yet, or its library set-up was "
                 "skipped), so {} is not registered: no table was created, since a new one would hide KiCad's own "
                 "libraries",
                 places->kicad_config.string(), destination.library);
    ctx.out.line("  Once KiCad has run, add {} under Preferences → Manage Symbol Libraries / Manage Footprint "
                 "Libraries, or add these lines to its sym-lib-table and fp-lib-table:",
                 destination.library);
    for (const auto& line : manual_table_lines(destination)) ctx.out.line("    {}", line);
    ctx.out.hint("or deliver into a board's own library: ruvo-partwell deliver {} --kicad-project <FOLDER>",
                 chips.front().mpn);
  } else {
    ctx.out.hint("restart KiCad (or close and reopen its library manager) to see {}; place {} from the symbol "
                 "chooser",
                 destination.library, destination.library + ":" + chips.front().item);
  }
  // Delivered chips stay delivered, but the command still fails, e.g. "1 of 3 chips not
  // delivered".
  if (!refused.empty())
    return Error(fmt::format("{} of {} chips not delivered: {}", refused.size(), mpns->size(), join(refused, ", ")));
  return success();
}

}  // namespace

void register_deliver(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "deliver",
      "Deliver chips into KiCad on this machine: the personal library, or a board's project library",
      "Deliver chips into KiCad on this machine: each chip's symbol (standalone, named after the MPN, with MPN, "
      "Manufacturer, Footprint and Datasheet fields), footprint and STEP model go into one library — the personal "
      "one under the user's data folder, registered in KiCad's global library tables, or with --kicad-project a "
      "board's own library under <project>/lib/<name>/, registered in the project's tables. A chip whose symbol "
      "pins and footprint pads disagree is refused unless --force");
  auto a = std::make_shared<DeliverArgs>();
  // The MPN list is optional so --plan alone works; each named MPN is checked as a chip name
  // before the command runs.
  tree.mpn_list(cmd, "MPNS", a->mpns, "The chips to deliver");
  flag_option(cmd, "--plan", a->plan, "Also deliver every chip of the active plan");
  optional_option(cmd, "--kicad-project", a->project,
                  "Deliver into this board's project library (the folder of its .kicad_pro, or the file)", "FOLDER");
  // capture_default_str makes help show the default library name.
  text_option(cmd, "--lib-name", a->library, "The library's name in KiCad", "NAME")->capture_default_str();
  flag_option(cmd, "--force", a->force, "Deliver a chip even when its pins and pads disagree");
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_deliver(ctx, *a); });
}

}  // namespace pw::cli
