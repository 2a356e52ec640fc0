// next-source: the next ladder step from the chip's ledger.
#include <memory>

#include "cli/commands.h"

namespace pw::cli {

void register_next_source(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "next-source", "Print the next ladder step not yet tried for this MPN",
      R"(Print the next ladder step that hasn't been tried for this MPN, reading from info.json.fetched_via_chain. The state machine: if manufacturer hasn't been tried, the next source is "manufacturer". If LCSC is suggested, the binary verifies the full ladder above it has been recorded as failed first. AI: run this instead of remembering the order)");
  auto mpn = std::make_shared<std::string>();
  positional(cmd, "MPN", *mpn);
  tree.on_run(cmd, [mpn](CommandContext&) { return not_built("next-source"); });
}

}  // namespace pw::cli
