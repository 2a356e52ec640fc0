// After the user picks another up-axis for a chip's 3D model, its outline
// thumbnails and its symbol picture are drawn again. Nothing reports back:
// the dashboard sees the new pictures on its next poll.
#pragma once

#include <filesystem>
#include <string>

#include "core/process_runner.h"

namespace pw {

// Runs the outline re-render, then (when the chip has a KiCad symbol) the
// symbol render, one after the other; results are ignored.
void outline_refresh(const ProcessRunner& run, const std::filesystem::path& chip_dir, const std::string& mpn);

}  // namespace pw
