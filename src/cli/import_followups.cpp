#include "cli/import_followups.h"

#include "cli/command_heartbeat.h"
#include "crosscheck/cross_check.h"
#include "hints/next_step_hints.h"

namespace pw::cli {

namespace {

// The validation loop and the thumbnail renderer are not part of this build
// yet; until they are, an import reports them as failed follow-ups (a
// warning, the import itself stands).
Status validate_chip(const std::filesystem::path&) { return not_built("validate"); }
Status render_thumbnails(const std::string&) { return not_built("thumbnails"); }

}  // namespace

void run_import_followups(CommandContext& ctx, const std::string& mpn, const std::filesystem::path& chip_dir,
                          const ImportFollowUps& options) {
  (void)send_heartbeat(ctx, mpn, "imported");
  // The agent sees a bad bundle (pins without pads, a misplaced body) before it moves on.
  ctx.out.line("{}", crosscheck::check_verdict_line(crosscheck::cross_check_chip(chip_dir)));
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

}  // namespace pw::cli
