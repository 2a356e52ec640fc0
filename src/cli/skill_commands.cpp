// install (the agent skill files) and sources (the ladder text).
#include "cli/commands.h"

namespace pw::cli {

void register_install(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "install", "Deploy SKILL.md to `~/.claude/skills/ruvo-partwell/`",
                           "Deploy SKILL.md to ~/.claude/skills/ruvo-partwell/ so Claude knows how to use this tool. "
                           "Run after `curl ... | install` to finish setup");
  tree.on_run(cmd, [](CommandContext&) { return not_built("install"); });
}

void register_sources(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "sources", "Print the canonical sourcing-ladder priority order",
      "Print the canonical sourcing-ladder priority order (Mfr → SnapMagic → Mouser → DigiKey → Arrow → CSE/UL → "
      "LCSC). LCSC is LAST RESORT — avoid if possible. AI: read this with `ruvo-partwell sources` BEFORE falling back "
      "from one source to the next; do NOT skip ahead to LCSC");
  tree.on_run(cmd, [](CommandContext&) { return not_built("sources"); });
}

}  // namespace pw::cli
