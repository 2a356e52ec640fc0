// The one door into the library for downloaded files: a single file, a zip
// bundle or a directory. Every file is classified by extension, refused when
// its first bytes show it is not what its name claims, copied under the
// chip's canonical name, logged, and (with a provenance) credited.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process_runner.h"
#include "import/provenance.h"

namespace pw {

struct ImportRequest {
  std::filesystem::path path;
  std::optional<std::string> mpn;          // inferred from the file name when absent
  std::optional<Provenance> provenance;    // none: nothing is credited
  ProcessRunner run = system_process_runner();  // unzip, pdfinfo, pdftotext
};

struct ImportOutcome {
  std::filesystem::path chip_dir;
  std::string mpn;
  std::vector<std::string> copied;  // destination names, in copy order
  // One line per file left out that would otherwise have been imported: a
  // link, a special file, a bundle member named outside the bundle.
  std::vector<std::string> refused;
};

Result<ImportOutcome> import_path(const std::filesystem::path& library_root, const ImportRequest& request,
                                  std::uint64_t now);

}  // namespace pw
