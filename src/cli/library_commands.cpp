// Read-only views of the library: list, status, done, gate.
#include <memory>

#include <fmt/format.h>

#include "cli/commands.h"
#include "hints/next_step_hints.h"
#include "library/chip_status.h"
#include "library/library_root.h"

namespace pw::cli {

namespace {

const char* mark(bool present) { return present ? "✓" : "·"; }

std::string status_line(const ChipStatus& s) {
  return fmt::format("{:<24} step={} mod={} sym={} pdf={}", s.mpn, mark(s.step), mark(s.kicad_mod),
                     mark(s.kicad_sym), mark(s.pdf));
}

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

Status run_status(Reporter& out, const std::string& mpn) {
  out.line("{}", status_line(chip_status(library_root(), mpn)));
  print_hints(out, "status", mpn);
  return success();
}

}  // namespace

void register_list(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "list", "Show what's already in the library");
  tree.on_run(cmd, [](CommandContext& ctx) { return run_list(ctx.out); });
}

void register_status(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "status", "Show what's downloaded vs missing for a single MPN");
  auto mpn = std::make_shared<std::string>();
  positional(cmd, "MPN", *mpn);
  tree.on_run(cmd, [mpn](CommandContext& ctx) { return run_status(ctx.out, *mpn); });
}

void register_done(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "done",
      "Print the full completeness ladder for one chip or the whole library, with what is missing at each level",
      "Print the full completeness ladder for one chip or the whole library. Shows every level (0-9) with ✓/✗ and "
      "what's missing at each level. The AI reads this output to decide what to do next instead of guessing");
  auto mpn = std::make_shared<OptionalText>();
  optional_option(cmd, "--mpn", *mpn, "Check only this MPN (default: every chip in library/)", "MPN");
  tree.on_run(cmd, [mpn](CommandContext&) { return not_built("done"); });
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
  auto a = std::make_shared<Args>();
  flag_option(cmd, "--strict", a->strict,
              "Strict mode: also require Altium IntLib + Fusion .lbr. Default mode requires datasheet PDF + STEP + "
              "KiCad sym + KiCad mod");
  optional_option(cmd, "--mpn", a->mpn, "Gate only this MPN (default: every chip in library/)", "MPN");
  tree.on_run(cmd, [a](CommandContext&) { return not_built("gate"); });
}

}  // namespace pw::cli
