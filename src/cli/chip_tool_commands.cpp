// Commands that run the maker's sibling tools on one chip: describe, enrich,
// pinmine, validate, thumbnails.
#include <algorithm>
#include <memory>

#include "cli/chip_tools.h"
#include "cli/commands.h"
#include "core/clock.h"
#include "core/file_set_aside.h"
#include "core/text.h"
#include "enrich/enrichment.h"
#include "library/library_root.h"

namespace pw::cli {

namespace {

// Notes go to the error stream, one per (original file, copy kept of it) pair, so the ok/warn
// lines on the output stay unchanged.
void note_kept_copies(CommandContext& ctx,
                      const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& copies) {
  for (const auto& [file, copy] : copies) ctx.err << kept_copy_note(file, copy) << "\n";
}

// set_description yields a result holding an optional path. An error fails the command, an empty
// value means nothing was set aside, and a path names the copy kept of the previous info.json. The
// count shown is text.size(), which is in bytes.
Status run_describe(CommandContext& ctx, const std::string& mpn, const std::string& text) {
  auto kept = set_description(library_root(), mpn, text, unix_now_seconds());
  if (!kept) return kept.error();
  // Dereferenced twice: once for the result, once for the optional path inside it.
  if (*kept) note_kept_copies(ctx, {{chip_dir(mpn) / "info.json", **kept}});
  ctx.out.ok("{} description set ({} chars)", mpn, text.size());
  return success();
}

// Unlike quiet_enrich, a failed enrichment fails this command. A missing description is only a
// warning, and the stock and variants lines appear only when the enrichment produced them.
Status run_enrich(CommandContext& ctx, const std::string& mpn) {
  auto enriched = enrich_chip(system_process_runner(), library_root(), mpn, unix_now_seconds());
  if (!enriched) return enriched.error();
  note_kept_copies(ctx, enriched->kept_aside);
  if (enriched->description)
    ctx.out.ok("{} description — {}", mpn, *enriched->description);
  else
    ctx.out.warn("{} — no description found via ruvo-parts-search", mpn);
  if (enriched->stock_written) ctx.out.ok("{} stock.json written (stock + pricing + lifecycle)", mpn);
  if (!enriched->variants.empty()) ctx.out.ok("{} orderable variants: {}", mpn, join(enriched->variants, ", "));
  return success();
}

// The directory check comes first, so a mistyped MPN fails with a pointer to the import step
// instead of running the loop on nothing. run_validation has already printed the outcome, so this
// only maps its kind to an exit status.
Status run_validate(CommandContext& ctx, const std::string& mpn) {
  const std::filesystem::path dir = chip_dir(mpn);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec))
    return Error(fmt::format("no chip directory at {} — run ruvo-partwell first", dir.string()));
  auto outcome = run_validation(ctx, dir);
  if (!outcome) return outcome.error();
  // Both golden kinds succeed. Needing a human or an unrecoverable pinmine becomes an error
  // carrying the reason or the detail (empty when absent).
  switch (outcome->kind) {
    case ValidationOutcome::Kind::Golden:
    case ValidationOutcome::Kind::GoldenWithVariants: return success();
    case ValidationOutcome::Kind::NeedsHuman:
      return Error(fmt::format("validation needs human review: {}", outcome->reason));
    case ValidationOutcome::Kind::PinmineUnrecoverable:
      return Error(fmt::format("pinmine unrecoverable: {}", outcome->detail.value_or("")));
  }
  // Reached only for a kind value that none of the cases above matches; it counts as success.
  return success();
}

// With --mpn, one chip is drawn and only a "setup" error fails the command. Without it, the whole
// library is walked and the command always succeeds, printing totals.
Status run_thumbnails(CommandContext& ctx, const OptionalText& mpn, bool force) {
  const ThumbnailTools tools = system_thumbnail_tools();
  if (mpn.given()) {
    // Checked before the heartbeat, which would seed a stub chip for a mistyped MPN.
    if (auto present = require_chip_dir(library_root(), mpn.value); !present) return present;
    // heartbeat_for discards failures, so an unreachable bridge never stops the render.
    auto heartbeat = heartbeat_for(ctx, mpn.value);
    heartbeat("rendering thumbnails");
    auto rendered = render_chip(tools, library_root(), mpn.value, force);
    if (!rendered) return rendered.error();
    ctx.out.text(render_result_lines(*rendered));
    // A renderer that did not finish (stopped, killed, failed before drawing)
    // leaves nothing ready. A single picture's ERR line (no symbol yet, a
    // STEP its reader gave up on) is shown above and the rest are ready.
    const auto unfinished = std::find_if(rendered->errors.begin(), rendered->errors.end(),
                                         [](const auto& error) { return error.kind == "setup"; });
    if (unfinished != rendered->errors.end())
      return Error(fmt::format("the thumbnails of {} could not be drawn", mpn.value)).caused_by(unfinished->message);
    // The ready stage is sent only after the setup check, so it is never announced for thumbnails
    // that were not drawn.
    heartbeat(std::string(kThumbnailsReadyStage));
    return success();
  }
  // Per-chip errors are summed and printed but do not fail the command. For example, 3 chips each
  // with 4 generated, 2 skipped and 1 error print "3 chips processed — 12 generated, 6 skipped
  // (up-to-date), 3 errors".
  ctx.out.line("rendering thumbnails for every chip in library/...");
  auto results = render_library(tools, library_root(), force);
  std::size_t generated = 0, skipped = 0, errors = 0;
  for (const auto& r : results) {
    ctx.out.text(render_result_lines(r));
    generated += r.generated.size();
    skipped += r.skipped.size();
    errors += r.errors.size();
  }
  ctx.out.blank();
  ctx.out.ok("{} chips processed — {} generated, {} skipped (up-to-date), {} errors", results.size(), generated,
             skipped, errors);
  ctx.out.hint("open the dashboard to see them: `ruvo-partwell dashboard ensure`");
  return success();
}

}  // namespace

void register_describe(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "describe", R"(Set the human "what is this chip" description (writes `info.json` `description`))",
      R"(Set the human "what is this chip" description shown on the card + zoom view (writes info.json.description). Every sourced chip should have one)");
  struct Args {
    std::string mpn, text;
  };
  // The parsed values live in a shared_ptr because the options bind to them by reference and the
  // run callback fires after this function returns; the lambda's copy of the pointer keeps them
  // alive.
  auto a = std::make_shared<Args>();
  tree.mpn_positional(cmd, a->mpn);
  positional(cmd, "TEXT", a->text, "The description text (one or two sentences: what the part IS)");
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_describe(ctx, a->mpn, a->text); });
}

void register_enrich(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "enrich",
      "Enrich a chip from the maker's parts tools (`ruvo-parts-search` → Mouser + DigiKey + JLCPCB): description, "
      "manufacturer, `stock.json`, orderable package variants; no API key needed",
      "Enrich a chip from the Ruvo parts tools (ruvo-parts-search → Mouser + DigiKey + JLCPCB): writes the "
      "description, manufacturer, stock.json (stock + pricing + lifecycle) and lists orderable package variants. "
      "Keys are baked into those tools' own services — NO API key needed");
  // A heap string for the same reason as in describe: the positional writes into it during
  // parsing, and the callback reads it later.
  auto mpn = std::make_shared<std::string>();
  tree.mpn_positional(cmd, *mpn);
  tree.on_run(cmd, [mpn](CommandContext& ctx) { return run_enrich(ctx, *mpn); });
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
  // This goes through extract_pinmine in chip_tools, the same path the import follow-ups use, so
  // the command and those follow-ups run the tools identically.
  tree.on_run(cmd, [mpn](CommandContext& ctx) { return extract_pinmine(ctx, *mpn); });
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
  // Unlike other commands, this MPN must already name a library directory; run_validate refuses
  // otherwise.
  tree.mpn_positional(cmd, *mpn, "Chip MPN — directory must already exist at library/<MPN>/");
  tree.on_run(cmd, [mpn](CommandContext& ctx) { return run_validate(ctx, *mpn); });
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
  // Left unset, this selects library mode in run_thumbnails; when given, it goes through the
  // chip-existence check before any heartbeat.
  tree.mpn_option(cmd, "--mpn", a->mpn, "Generate for this single MPN (default: every chip in library/)");
  // force is passed through to both the single-chip and the library render.
  flag_option(cmd, "--force", a->force, "Re-render even when the existing thumbnail is newer than its source");
  tree.on_run(cmd, [a](CommandContext& ctx) { return run_thumbnails(ctx, a->mpn, a->force); });
}

}  // namespace pw::cli
