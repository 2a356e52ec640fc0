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
};

void run_import_followups(CommandContext& ctx, const std::string& mpn, const std::filesystem::path& chip_dir,
                          const ImportFollowUps& options);

// After a full bundle lands from a source that knows the part (cse): the
// distributor data, the datasheet extraction (unless `extract` is false) and
// the missing-description hint. Failures are warnings.
void run_bundle_followups(CommandContext& ctx, const std::string& mpn, const std::filesystem::path& chip_dir,
                          bool extract);

}  // namespace pw::cli
