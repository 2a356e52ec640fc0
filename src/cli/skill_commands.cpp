// install (the agent skill files) and sources (the ladder text).
#include "cli/commands.h"
#include "core/environment.h"
#include "skill/ladder_text.h"
#include "skill/skill_install.h"

namespace pw::cli {

namespace {

// Numbers the rows from 1 in the order ladder_rows gives them, then prints two hints; it always
// succeeds.
Status run_sources(Reporter& out) {
  out.line("Sourcing-ladder priority (always go in order, never skip):");
  out.blank();
  int number = 1;
  for (const LadderRow& row : ladder_rows())
    out.line("  {}. {:<14}  {}", number++, source_slug(row.step), row.description);
  out.blank();
  out.hint(
      "LCSC is LAST RESORT — avoid if possible. Surface 'no manufacturer CAD' to user before reaching for LCSC.");
  out.hint("Stock data (stock.json) comes from Mouser regardless of where CAD/PDFs land.");
  return success();
}

}  // namespace

void register_install(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "install", "Deploy SKILL.md to `~/.claude/skills/ruvo-partwell/`",
                           "Deploy SKILL.md to ~/.claude/skills/ruvo-partwell/ so Claude knows how to use this tool. "
                           "Run after `curl ... | install` to finish setup");
  tree.on_run(cmd, [](CommandContext& ctx) -> Status {
    auto home = home_dir();
    // With no home directory, nothing is installed and that error is the result.
    if (!home) return home.error();
    // install_skill reports through the command's output and decides the result.
    return install_skill(*home, ctx.out);
  });
}

void register_sources(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "sources", "Print the canonical sourcing-ladder priority order",
      "Print the canonical sourcing-ladder priority order (Mfr → SnapMagic → Mouser → DigiKey → Arrow → CSE/UL → "
      "LCSC). LCSC is LAST RESORT — avoid if possible. AI: read this with `ruvo-partwell sources` BEFORE falling back "
      "from one source to the next; do NOT skip ahead to LCSC");
  // Needs no arguments; the text comes only from the ladder rows.
  tree.on_run(cmd, [](CommandContext& ctx) { return run_sources(ctx.out); });
}

}  // namespace pw::cli
