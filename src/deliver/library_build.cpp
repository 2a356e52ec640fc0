/*
 * Chooses where an EAGLE library build goes and runs the generator there.
 */
#include "deliver/library_build.h"

#include "library/chip_layout.h"
#include "tools/sibling_tools.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

fs::path own_library(const fs::path& chip_dir, const std::string& mpn) { return chip_dir / chip_file::lbr(mpn); }

}  // namespace

fs::path built_library_path(const fs::path& chip_dir, const std::string& mpn) {
  fs::path own = own_library(chip_dir, mpn);
  std::error_code ec;
  // symlink_status makes even a dangling link at <MPN>.lbr count as present.
  if (fs::exists(fs::symlink_status(own, ec))) return chip_dir / chip_file::export_lbr(mpn);
  return own;
}

Result<ProcessOutput> generate_library(const ProcessRunner& run, const fs::path& chip_dir, const std::string& mpn,
                                       const fs::path& output) {
  // When `output` is the chip's own library, nothing is removed before the run.
  if (output != own_library(chip_dir, mpn)) {
    std::error_code ec;
    fs::remove(output, ec);
  }
  return run(tools::lbr_generate(tools::lbr_build_for_chip(chip_dir, mpn, output)));
}

}  // namespace pw
