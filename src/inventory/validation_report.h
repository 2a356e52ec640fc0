// The library validation report of the dashboard's validation view: per chip
// the seven files a finished chip needs (checked by content, not just by
// name), a few extras, the cross-check consensus, and every place its symbol
// and footprint came from. Only the active project's chips when one is active.
#pragma once

#include <filesystem>

#include "core/error.h"
#include "core/json_text.h"
#include "projects/project_store.h"

namespace pw {

// Fails only when the library root exists but cannot be listed.
Result<OrderedJson> library_validation_report(const std::filesystem::path& root, const ProjectStore& projects);

// One chip's entry of the report, `mpn` being its directory name.
OrderedJson chip_validation(const std::filesystem::path& chip_dir, const std::string& mpn);

}  // namespace pw
