/*
 * Runs the steps shared by every import-like command, plus the extra steps for a full bundle. Both
 * functions report only through ctx.out, so a failing step becomes a warning and the command goes
 * on. run_import_followups works in this order: heartbeat, cross-check verdict, optional
 * validation, thumbnail refresh, then the next-step hint.
 */
#include "cli/import_followups.h"

#include "builtin/crosscheck/cross_check.h"
#include "cli/chip_tools.h"
#include "cli/command_heartbeat.h"
#include "core/shell_word.h"
#include "hints/next_step_hints.h"
#include "library/chip_record.h"

namespace pw::cli {

void run_import_followups(CommandContext& ctx, const std::string& mpn, const std::filesystem::path& chip_dir,
                          const ImportFollowUps& options) {
  (void)send_heartbeat(ctx, mpn, options.heartbeat);
  // The agent sees a bad bundle (pins without pads, a misplaced body) before it moves on.
  ctx.out.line("{}", crosscheck::check_verdict_line(crosscheck::cross_check_chip(chip_dir)));
  if (options.validate) {
    ctx.out.blank();
    ctx.out.line("{}", options.validation_banner);
    // A failed validation only warns, and the thumbnail and hint steps still run. The MPN is named
    // only when failure_names_chip is set, and shell_word quotes it so the suggested command can
    // be pasted.
    if (auto validated = run_validation(ctx, chip_dir); !validated)
      ctx.out.warn("validate failed{}: {} — re-run with `ruvo-partwell validate {}`",
                   options.failure_names_chip ? " for " + mpn : std::string(), validated.error().message(),
                   shell_word(mpn));
  }
  refresh_thumbnails(ctx, mpn, options.force_thumbnails);
  print_hints(ctx.out, options.hint_key, mpn);
}

void run_bundle_followups(CommandContext& ctx, const std::string& mpn, const std::filesystem::path& chip_dir,
                          bool extract) {
  quiet_enrich(ctx, mpn);
  // Extraction runs only when extract is true, and its failure is a warning. The description hint
  // follows either way.
  if (extract)
    if (Status mined = extract_pinmine(ctx, mpn); !mined)
      ctx.out.warn("pinmine did not complete for {}: {}", mpn, mined.error().message());
  description_hint(ctx.out, chip_dir, mpn);
}

}  // namespace pw::cli
