#include "cli/import_followups.h"

#include "cli/command_heartbeat.h"
#include "hints/next_step_hints.h"
#include "library/chip_record.h"

namespace pw::cli {

namespace {

// The validation loop and the thumbnail renderer are not part of this build
// yet; until they are, an import reports them as failed follow-ups (a
// warning, the import itself stands).
Status validate_chip(const std::filesystem::path&) { return not_built("validate"); }
Status render_thumbnails(const std::string&) { return not_built("thumbnails"); }
Status enrich_chip(const std::string&) { return not_built("enrich"); }
Status extract_datasheet(const std::string&) { return not_built("pinmine"); }

}  // namespace

void run_import_followups(CommandContext& ctx, const std::string& mpn, const std::filesystem::path& chip_dir,
                          const ImportFollowUps& options) {
  (void)send_heartbeat(ctx, mpn, "imported");
  if (options.validate) {
    ctx.out.blank();
    ctx.out.line("running validation (pinmine + tally) — gold-dataset gate");
    if (Status validated = validate_chip(chip_dir); !validated)
      ctx.out.warn("validate failed for {}: {} — re-run with `ruvo-partwell validate {}`", mpn,
                   validated.error().message(), mpn);
  }
  if (Status rendered = render_thumbnails(mpn); !rendered)
    ctx.out.warn("thumbnail render failed for {}: {}", mpn, rendered.error().message());
  print_hints(ctx.out, options.hint_key, mpn);
}

void run_bundle_followups(CommandContext& ctx, const std::string& mpn, const std::filesystem::path& chip_dir,
                          bool extract) {
  if (Status enriched = enrich_chip(mpn); !enriched)
    ctx.out.warn("enrich did not complete for {}: {}", mpn, enriched.error().message());
  if (extract)
    if (Status mined = extract_datasheet(mpn); !mined)
      ctx.out.warn("pinmine did not complete for {}: {}", mpn, mined.error().message());
  description_hint(ctx.out, chip_dir, mpn);
}

}  // namespace pw::cli
