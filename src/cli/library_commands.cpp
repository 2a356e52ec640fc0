// Read-only views of the library: list, status, done, gate.
#include <memory>

#include <fmt/format.h>

#include "cli/commands.h"
#include "core/clock.h"
#include "core/text.h"
#include "hints/next_step_hints.h"
#include "inventory/chip_inventory.h"
#include "inventory/completeness.h"
#include "library/chip_listing.h"
#include "library/chip_status.h"
#include "library/library_root.h"
#include "core/shell_word.h"

namespace pw::cli {

namespace {

const char* mark(bool present) { return present ? "✓" : "·"; }

// One fixed-width row per chip: the MPN padded to 24 columns, then a ✓ or · for each of the four
// files ChipStatus tracks, so rows from run_list line up.
std::string status_line(const ChipStatus& s) {
  return fmt::format("{:<24} step={} mod={} sym={} pdf={}", s.mpn, mark(s.step), mark(s.kicad_mod),
                     mark(s.kicad_sym), mark(s.pdf));
}

// A listing error becomes the command's failure. An empty library is still a success: it prints
// the root it looked in and a hint to fetch a first part.
Status run_list(Reporter& out) {
  fs::path root = library_root();
  auto chips = list_chips(root);
  if (!chips) return chips.error();
  if (chips->empty()) {
    out.line("library is empty ({})", root.string());
    out.hint("kick off a first fetch: `ruvo-partwell fetch <MPN>`");
    return success();
  }
  out.line("{} parts in {}", chips->size(), root.string());
  for (const auto& chip : *chips) out.line("  {}", status_line(chip));
  print_hints(out, "listed", std::nullopt);
  return success();
}

// No existence check is made here; whatever chip_status returns for the MPN is printed as it
// stands.
Status run_status(Reporter& out, const std::string& mpn) {
  out.line("{}", status_line(chip_status(library_root(), mpn)));
  print_hints(out, "status", mpn);
  return success();
}

// The inventory's chips, or only the one named by --mpn. No chip by that
// name fails with `no_such_chip` (each command words it its own way); an
// empty library says so and gives no chips. With --mpn only that chip's
// folder is read: the agent asks about one chip many times over, and a
// team's library holds thousands.
Result<std::vector<ChipRecord>> selected_chips(Reporter& out, const fs::path& root, const OptionalText& only,
                                               fmt::format_string<const std::string&> no_such_chip) {
  // With --mpn a name that is not a chip directory leaves chips empty, which becomes the caller's
  // no_such_chip error. A record that fails to compute returns its own error instead.
  if (only.given()) {
    std::vector<ChipRecord> chips;
    if (is_chip_dir(root, only.value)) {
      auto record = compute_chip_record(chip_dir(root, only.value), only.value, unix_now_seconds());
      if (!record) return record.error();
      chips.push_back(std::move(*record));
    }
    if (chips.empty()) return Error(fmt::format(no_such_chip, only.value));
    return chips;
  }
  auto inventory = compute_inventory(root, unix_now_seconds());
  if (!inventory) return inventory.error();
  std::vector<ChipRecord> chips = std::move(inventory->chips);
  // An empty library is not an error: the message prints once, and both callers stop on the empty
  // vector without printing more.
  if (chips.empty()) out.line("library is empty.");
  return chips;
}

// For each chip, prints every level with ✓ or ✗ and hints the first failing level as the next
// step. When several chips are checked, it ends with how many passed every level.
Status run_done(Reporter& out, const OptionalText& only) {
  fs::path root = library_root();
  auto chips = selected_chips(out, root, only, "no chip {} in library");
  if (!chips) return chips.error();
  if (chips->empty()) return success();
  std::size_t complete = 0;
  for (const auto& chip : *chips) {
    auto levels = completeness_ladder(chip, chip_dir(root, chip.mpn));
    std::size_t passed = 0;
    for (const auto& l : levels) passed += l.passed ? 1 : 0;
    // A chip counts as complete only when every returned level passed, e.g. 9 of 9; 8 of 9 leaves
    // it out of the summary count.
    if (passed == levels.size()) ++complete;
    out.line("{} — {}/9 levels complete", chip.mpn, passed);
    for (const auto& l : levels)
      out.line("  {} {}. {}{}", l.passed ? "✓" : "✗", l.number, l.label, l.note.empty() ? "" : " → " + l.note);
    if (passed <= 8) {
      // The break after the first failed level means each chip gets exactly one next-step hint.
      for (const auto& l : levels) {
        if (l.passed) continue;
        out.blank();
        out.hint("next step for {}: {} — {}", chip.mpn, l.label, l.note);
        break;
      }
    }
    out.blank();
  }
  // The summary appears only for more than one chip, so `done --mpn X` ends with that chip's
  // ladder alone.
  if (chips->size() > 1) out.line("SUMMARY: {}/{} chips at level 9 (fully complete)", complete, chips->size());
  return success();
}

// Fails with a non-zero status while any selected chip still has missing items; strict is passed
// on to gate_missing_items. Example: 10 chips with 3 incomplete prints 'GATE: 7/10 cards complete'
// and returns 'gate FAILED: 3 of 10 cards incomplete'.
Status run_gate(Reporter& out, bool strict, const OptionalText& only) {
  fs::path root = library_root();
  auto chips = selected_chips(out, root, only, "no chip in library named {}");
  if (!chips) return chips.error();
  if (chips->empty()) return success();
  std::vector<std::pair<std::string, std::vector<std::string>>> incomplete;
  for (const auto& chip : *chips) {
    auto items = gate_missing_items(chip, chip_dir(root, chip.mpn), strict);
    // Only chips with missing items are kept, in selection order, so incomplete.front() below is
    // the first incomplete chip.
    if (!items.empty()) incomplete.emplace_back(chip.mpn, std::move(items));
  }
  const char* suffix = strict ? " (STRICT)" : "";
  out.line("GATE: {}/{} cards complete{}", chips->size() - incomplete.size(), chips->size(), suffix);
  out.blank();
  if (incomplete.empty()) {
    out.ok("all {} cards complete{}.", chips->size(), suffix);
    return success();
  }
  out.line("Incomplete cards — DO NOT claim done while these exist:");
  for (const auto& [mpn, items] : incomplete) out.line("  {}: missing {}", mpn, join(items, ", "));
  out.blank();
  // One hint per missing item, so a chip missing two items gets two lines.
  for (const auto& [mpn, items] : incomplete)
    for (const auto& item : items)
      out.hint("{} → fetch {} (see `ruvo-partwell sources` for the ladder, then `ruvo-partwell heartbeat {} "
               "\"<stage>\"` per stage)",
               mpn, item, shell_word(mpn));
  out.blank();
  out.hint("re-run `ruvo-partwell gate{}` after each round of work — it returns 0 only when every card is complete.",
           strict ? " --strict" : "");
  // An agent that lost its place follows the last hint: name the chip to work on.
  out.hint("continue with {0}: `ruvo-partwell next-source {1}` names its next step.", incomplete.front().first,
           shell_word(incomplete.front().first));
  // Returning an error is what makes the exit status non-zero; the lines above have already said
  // what is missing.
  return Error(fmt::format("gate FAILED: {} of {} cards incomplete", incomplete.size(), chips->size()));
}

}  // namespace

void register_list(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "list", "Show what's already in the library");
  tree.on_run(cmd, [](CommandContext& ctx) { return run_list(ctx.out); });
}

void register_status(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "status", "Show what's downloaded vs missing for a single MPN");
  // The parser writes the MPN while parsing and the stored run callback reads it later, so the
  // shared_ptr keeps one string alive for both.
  auto mpn = std::make_shared<std::string>();
  tree.mpn_positional(cmd, *mpn);
  tree.on_run(cmd, [mpn](CommandContext& ctx) { return run_status(ctx.out, *mpn); });
}

void register_done(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "done",
      "Print the full completeness ladder for one chip or the whole library, with what is missing at each level",
      "Print the full completeness ladder for one chip or the whole library. Shows every level (0-9) with ✓/✗ and "
      "what's missing at each level. The AI reads this output to decide what to do next instead of guessing");
  auto mpn = std::make_shared<OptionalText>();
  tree.mpn_option(cmd, "--mpn", *mpn, "Check only this MPN (default: every chip in library/)");
  tree.on_run(cmd, [mpn](CommandContext& ctx) { return run_done(ctx.out, *mpn); });
}

void register_gate(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "gate",
      "Hard gate: refuse to declare success while any card is incomplete; non-zero exit when work remains",
      R"(Hard gate: scan every chip in library/ and refuse to declare success while ANY card is incomplete (stub-only or missing core CAD). Returns non-zero exit when work remains. AI: ALWAYS run `ruvo-partwell gate` before reporting "done" on a batch — it prints exactly which files each card is missing, so claiming done is mechanical, not remembered)");
  struct Args {
    bool strict = false;
    OptionalText mpn;
  };
  // Both options bind into one shared Args, which the run lambda captures so the parsed values
  // outlive this function.
  auto a = std::make_shared<Args>();
  flag_option(cmd, "--strict", a->strict,
              "Strict mode: also require Altium IntLib + Fusion .lbr. Default mode requires datasheet PDF + STEP + "
              "KiCad sym + KiCad mod");
  tree.mpn_option(cmd, "--mpn", a->mpn, "Gate only this MPN (default: every chip in library/)");
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_gate(ctx.out, a->strict, a->mpn); });
}

}  // namespace pw::cli
