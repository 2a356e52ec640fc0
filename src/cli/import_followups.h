// What happens after files land in a chip directory — the heartbeat, the
// validation run, the thumbnail refresh and the next-step hint. Every import
// path (import, pull, fetch, …) ends here, so each of these steps is added
// in this one place.
#pragma once

#include <filesystem>
#include <string>

#include "cli/command_tree.h"

namespace pw::cli {

struct ImportFollowUps {
  bool validate = true;   // false with --no-validate
  std::string hint_key;   // "imported", "pulled", "fetched"
  // The words differ per command; the steps do not. An import announces the
  // validation as the gold-dataset gate and names the chip when it fails;
  // `fetch` has its own banner and leaves the chip out.
  std::string heartbeat = "imported";
  std::string validation_banner = "running validation (pinmine + tally) — gold-dataset gate";
  bool failure_names_chip = true;  // "validate failed for <MPN>: …" or "validate failed: …"
  bool force_thumbnails = false;   // a reused bundle draws all its pictures again
};

void run_import_followups(CommandContext& ctx, const std::string& mpn, const std::filesystem::path& chip_dir,
                          const ImportFollowUps& options);

// After a full bundle lands from a source that knows the part (cse): the
// distributor data, the datasheet extraction (unless `extract` is false) and
// the missing-description hint. Failures are warnings.
void run_bundle_followups(CommandContext& ctx, const std::string& mpn, const std::filesystem::path& chip_dir,
                          bool extract);

}  // namespace pw::cli
