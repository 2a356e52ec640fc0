// Commands that run the maker's sibling tools on one chip: describe, enrich,
// pinmine, validate, thumbnails.
#include <memory>

#include "cli/commands.h"

namespace pw::cli {

void register_describe(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "describe", R"(Set the human "what is this chip" description (writes `info.json` `description`))",
      R"(Set the human "what is this chip" description shown on the card + zoom view (writes info.json.description). Every sourced chip should have one)");
  struct Args {
    std::string mpn, text;
  };
  auto a = std::make_shared<Args>();
  tree.mpn_positional(cmd, a->mpn);
  positional(cmd, "TEXT", a->text, "The description text (one or two sentences: what the part IS)");
  tree.on_run(cmd, [a](CommandContext&) { return not_built("describe"); });
}

void register_enrich(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "enrich",
      "Enrich a chip from the maker's parts tools (`ruvo-parts-search` → Mouser + DigiKey + JLCPCB): description, "
      "manufacturer, `stock.json`, orderable package variants; no API key needed",
      "Enrich a chip from the Ruvo parts tools (ruvo-parts-search → Mouser + DigiKey + JLCPCB): writes the "
      "description, manufacturer, stock.json (stock + pricing + lifecycle) and lists orderable package variants. "
      "Keys are baked into those tools' own services — NO API key needed");
  auto mpn = std::make_shared<std::string>();
  tree.mpn_positional(cmd, *mpn);
  tree.on_run(cmd, [mpn](CommandContext&) { return not_built("enrich"); });
}

void register_pinmine(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "pinmine",
      "Extract symbol and footprint from the manufacturer datasheet via `ruvo-pinmine`, after checking the "
      "datasheet is real",
      "Run the MOST authoritative source: extract symbol + footprint from the manufacturer DATASHEET via "
      "ruvo-pinmine. GUARANTEES the datasheet is real (multi-page + pinout) first — refuses a 1-page denial page — "
      "then runs the extraction and renders the pinmine variant thumbnails");
  auto mpn = std::make_shared<std::string>();
  tree.mpn_positional(cmd, *mpn);
  tree.on_run(cmd, [mpn](CommandContext&) { return not_built("pinmine"); });
}

void register_validate(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "validate", "Run pinmine and tally on a chip directory and follow their hints",
      "Run pinmine + tally on a chip directory and walk hints[] to drive autonomous self-repair. Loops on pinmine "
      "needs_better_pdf candidates, re-runs pinmine with stronger model on tally recommendation, applies "
      "update_upstream_metadata patches, marks symbol source as pinmine-preferred when UL has stub pin names, and "
      "persists final status to <MPN>-validation-status.json. Surfaces to human cleanly when out of automated "
      "options");
  auto mpn = std::make_shared<std::string>();
  tree.mpn_positional(cmd, *mpn, "Chip MPN — directory must already exist at library/<MPN>/");
  tree.on_run(cmd, [mpn](CommandContext&) { return not_built("validate"); });
}

void register_thumbnails(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "thumbnails", "Generate symbol, footprint and 3D thumbnails",
      "Generate thumbnail images (symbol SVG, footprint SVG, 3D chip PNG) for one MPN or the whole library. "
      "Idempotent: skips artifacts whose source hasn't changed since the last generation");
  struct Args {
    OptionalText mpn;
    bool force = false;
  };
  auto a = std::make_shared<Args>();
  tree.mpn_option(cmd, "--mpn", a->mpn, "Generate for this single MPN (default: every chip in library/)");
  flag_option(cmd, "--force", a->force, "Re-render even when the existing thumbnail is newer than its source");
  tree.on_run(cmd, [a](CommandContext&) { return not_built("thumbnails"); });
}

}  // namespace pw::cli
