// The most authoritative symbol and footprint: extracted from the maker's
// datasheet. The datasheet must be a real one (enough pages and a pin table)
// before the extractor is started; a cover or denial page is refused with
// the command that fetches the real document.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/reporter.h"
#include "core/process_runner.h"
#include "thumbnails/thumbnails.h"

namespace pw {

struct ExtractionTools {
  Reporter& out;
  ProcessRunner terminal;  // the extractor, its progress going to the terminal
  ThumbnailTools thumbnails;  // placement and the thumbnail refresh (captured)
  std::function<void(const std::string& stage)> heartbeat;
};

// Checks the datasheet, runs the extractor, places the extracted footprint
// and refreshes the thumbnails.
Status extract_from_datasheet(const ExtractionTools& tools, const std::filesystem::path& root, const std::string& mpn);

}  // namespace pw
