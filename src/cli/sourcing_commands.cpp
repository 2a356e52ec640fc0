// next-source: the next ladder step from the chip's ledger.
#include <memory>

#include "cli/commands.h"
#include "inventory/chip_inventory.h"
#include "inventory/completeness.h"
#include "core/text.h"
#include "library/library_root.h"
#include "sourcing/fetch_chain.h"
#include "sourcing/ladder.h"
#include "core/shell_word.h"

namespace pw::cli {

namespace {

// An empty chain prints just the header with "(0 entries)" and a blank line.
void print_chain(Reporter& out, const std::string& mpn, const std::vector<ChainEntry>& chain) {
  out.line("Sourcing chain so far for {} ({} entries):", mpn, chain.size());
  for (const ChainEntry& entry : chain) {
    // A dash and an indented second line appear only for a note that is present and non-empty.
    bool has_note = entry.note && !entry.note->empty();
    out.line("  {} → {} {}", entry.source, entry.outcome, has_note ? "—" : "");
    if (has_note) out.line("    {}", *entry.note);
  }
  out.blank();
}

void print_next(Reporter& out, const std::string& mpn, std::optional<Source> next) {
  // nullopt from next_step means no ladder step is left to suggest.
  if (!next) {
    out.line("NEXT: ladder fully exhausted for {}. No more steps to try.", mpn);
    out.hint("if the chip is still incomplete, surface 'no CAD available anywhere' to the user — don't claim done.");
    return;
  }
  out.line("NEXT: try {} next.", source_slug(*next));
  switch (*next) {
    // The last-resort step gets a warning instead of a command.
    case Source::Lcsc:
      out.hint(
          "LCSC is the LAST step — only fall here when every prior step has a recorded failure. Surface 'no "
          "manufacturer CAD found' to the user before pulling LCSC.");
      break;
    case Source::Manufacturer:
      out.hint("`ruvo-partwell mfr-probe {}` will detect the manufacturer + open their page in pup.", shell_word(mpn));
      break;
    case Source::RuvoWiki:
      // A heartbeat never records the wiki step; the lookup itself does.
      out.hint("`ruvo-partwell wiki-fetch {}` asks the Ruvo Wiki for a published bundle and records the answer.",
               shell_word(mpn));
      break;
    // Each other step is tried with a heartbeat before and after, which is how the chain records
    // it so next_step moves past it.
    default:
      out.hint(
          "heartbeat `ruvo-partwell heartbeat {} \"trying {}\"` before navigating, then heartbeat the outcome "
          "(\"empty\" / \"OK\" / \"404\") so next-source advances correctly.",
          mpn, source_slug(*next));
      break;
  }
}

// What the gate still wants of a chip that has all four core files and a
// real datasheet: another source would not supply it, a command here does.
// Nothing when the chip still needs files, or cannot be read.
std::optional<std::vector<std::string>> finishing_items(const fs::path& chip, const std::string& mpn) {
  // The error_code overload makes a missing or unreadable path return nullopt rather than throw.
  std::error_code ec;
  if (!fs::is_directory(chip, ec)) return std::nullopt;
  auto record = build_chip_record(chip, mpn);
  // While core files are missing, another source may still help, so nullopt hands the chip back to
  // the ladder.
  if (!record || !missing_core_files(*record).empty()) return std::nullopt;
  auto items = gate_missing_items(*record, chip, false);
  // A missing good datasheet also sends the chip back to the ladder, since a source can still
  // supply one.
  for (const auto& item : items)
    if (item.starts_with("GOOD datasheet")) return std::nullopt;
  // An empty vector here means the gate wants nothing more: the chip is complete.
  return items;
}

Status run_next_source(Reporter& out, const fs::path& chip, const std::string& mpn) {
  auto chain = read_chain(chip);
  // A chain that cannot be read fails before anything is printed.
  if (!chain) return chain.error();
  print_chain(out, mpn, *chain);
  // Walking on down the ladder would only send the agent to vendors it does not need.
  if (auto items = finishing_items(chip, mpn)) {
    if (items->empty()) {
      out.line("NEXT: nothing — {} is complete.", mpn);
      out.hint("`ruvo-partwell gate` checks the whole batch and names the next incomplete chip.");
      return success();
    }
    out.line("NEXT: no further source — {} has its files; still missing {}.", mpn, join(*items, ", "));
    // Matches items by their leading text, not by exact equality.
    auto wants = [&](std::string_view start) {
      for (const auto& item : *items)
        if (item.starts_with(start)) return true;
      return false;
    };
    // Checked in this order and only one hint is printed, so a pending extraction wins over
    // missing provenance.
    if (wants("pinmine extraction"))
      out.hint("`ruvo-partwell validate {}` runs the datasheet extraction and the cross-check.", shell_word(mpn));
    else if (wants("provenance for"))
      out.hint("`ruvo-partwell backfill-provenance --mpn {}` records where the files came from.", shell_word(mpn));
    else
      out.hint("`ruvo-partwell done --mpn {}` shows each level and what it needs.", shell_word(mpn));
    return success();
  }
  // The ladder is consulted only when finishing_items gave nullopt.
  print_next(out, mpn, next_step(*chain));
  return success();
}

}  // namespace

void register_next_source(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "next-source", "Print the next ladder step not yet tried for this MPN",
      R"(Print the next ladder step that hasn't been tried for this MPN, reading from info.json.fetched_via_chain. The state machine: if manufacturer hasn't been tried, the next source is "manufacturer". If LCSC is suggested, the binary verifies the full ladder above it has been recorded as failed first. AI: run this instead of remembering the order)");
  // Shared ownership keeps the string the parser writes into alive inside the action after this
  // function returns.
  auto mpn = std::make_shared<std::string>();
  tree.mpn_positional(cmd, *mpn);
  tree.on_run(cmd, [mpn](CommandContext& ctx) {
    // The chip directory is worked out from the library root and the MPN at run time, not at
    // registration.
    return run_next_source(ctx.out, chip_dir(library_root(), *mpn), *mpn);
  });
}

}  // namespace pw::cli
