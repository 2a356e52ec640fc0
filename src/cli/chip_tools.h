// The sibling tools as the commands run them on this machine: real programs,
// this process's terminal, heartbeats and the library root. The command
// groups and the import follow-ups share them so every path runs the tools
// the same way.
#pragma once

#include <functional>
#include <string>

#include "cli/command_tree.h"
#include "thumbnails/thumbnails.h"
#include "validate/validation_loop.h"

namespace pw::cli {

ThumbnailTools system_thumbnail_tools();

// This program's own path, for the children it starts of itself.
std::string self_program();

// The heartbeat of this MPN as a stage callback (its failure ignored).
std::function<void(const std::string& stage)> heartbeat_for(CommandContext& ctx, const std::string& mpn);

// The validation loop on a chip directory with the real tools; prints its outcome.
Result<ValidationOutcome> run_validation(CommandContext& ctx, const std::filesystem::path& chip_dir);

// After an import, a fetch or an extraction: the thumbnails, reported in one
// line; `force` draws them again even where they look current.
void refresh_thumbnails(CommandContext& ctx, const std::string& mpn, bool force = false);

// The extraction from the chip's datasheet (`pinmine`), for commands that
// run it after bringing in a bundle.
Status extract_pinmine(CommandContext& ctx, const std::string& mpn);

// Enrichment inside a fetch: two short lines at most, and a failure is only
// noted ("  enrich: skipped (…)").
void quiet_enrich(CommandContext& ctx, const std::string& mpn);

}  // namespace pw::cli
