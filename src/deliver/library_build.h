// The EAGLE library built on the fly from a chip's KiCad files, for the
// library viewer and for delivery to Fusion 360, Altium and OrCAD.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/process.h"
#include "core/process_runner.h"

namespace pw {

// Where a build for viewing or download goes. The chip's own <MPN>.lbr may
// be a vendor's library brought in by an import, and nothing tells it apart
// from an earlier build, so a build never replaces it: while it exists the
// build goes to <MPN>.export.lbr instead.
std::filesystem::path built_library_path(const std::filesystem::path& chip_dir, const std::string& mpn);

// Runs `ruvo-lbr generate` into `output` with the chip's KiCad files and BOM
// attributes. A file an earlier build left at `output` is removed first, so
// a library found there afterwards is this run's; the chip's own <MPN>.lbr
// is never removed.
Result<ProcessOutput> generate_library(const ProcessRunner& run, const std::filesystem::path& chip_dir,
                                       const std::string& mpn, const std::filesystem::path& output);

}  // namespace pw
