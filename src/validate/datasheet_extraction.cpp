/*
 * Extracts a chip's symbol and footprint from its datasheet. The chip folder must exist, and the
 * PDF must pass the datasheet check before the extractor runs with its output on the terminal.
 * When the extractor wrote a footprint JSON, that footprint's pin placement is fixed, then the
 * thumbnails are refreshed. Every failure returns an Error naming the chip. A rejected datasheet
 * also prints a hint with the shell-quoted fetch command.
 */
#include "validate/datasheet_extraction.h"

#include <fmt/format.h>

#include "core/file_io.h"
#include "import/datasheet_check.h"
#include "library/chip_layout.h"
#include "library/library_root.h"
#include "tools/sibling_tools.h"
#include "core/shell_word.h"

namespace pw {

namespace fs = std::filesystem;

Status extract_from_datasheet(const ExtractionTools& tools, const fs::path& root, const std::string& mpn) {
  const fs::path dir = chip_dir(root, mpn);
  std::error_code ec;
  // The error_code overload keeps a permission or I/O failure from throwing; such a failure counts
  // as a missing folder.
  if (!fs::is_directory(dir, ec)) return Error(fmt::format("library/{}/ does not exist", mpn));

  auto facts = datasheet_is_real(dir / chip_file::pdf(mpn));
  if (!facts) {
    const std::string& reason = facts.error().message();
    tools.out.hint(
        "{0}: datasheet NOT usable for pinmine — {1}. Re-fetch a real datasheet (`ruvo-partwell pup-pdf-fetch {2} "
        "--pdf-url <mfr lit URL>`), then re-run.",
        mpn, reason, shell_word(mpn));
    return Error(fmt::format("pinmine needs a real datasheet for {}: {}", mpn, reason));
  }
  tools.out.ok("datasheet ready — {} pages, pinout detected", facts->pages);
  tools.heartbeat("pinmine: extracting symbol+footprint from datasheet");

  auto ran = tools.terminal(tools::pinmine_extract(dir));
  // Failing to start the extractor is reported separately from a run that exits non-zero. Only a
  // non-zero exit consults the result file.
  if (!ran) return Error(fmt::format("could not exec ruvo-pinmine (install it): {}", ran.error().message()));
  if (!ran->success()) {
    // This fallback stays when the result file is missing, unparsable, not an object, or has no
    // string summary.
    std::string summary = "see extraction.result.json";
    if (auto result = read_json_value(dir / chip_file::extraction_result(mpn)); result && result->is_object())
      if (const std::string* s = json_string(*result, "summary")) summary = *s;
    return Error(fmt::format("pinmine extraction failed for {}: {}", mpn, summary));
  }

  // Placement runs only when the extracted footprint exists. Its result is discarded, so a
  // placement failure never stops the thumbnail refresh.
  if (fs::exists(dir / chip_file::footprint_extracted(mpn), ec))
    (void)tools.thumbnails.run(tools::footprint_placement(dir, mpn));
  refresh_thumbnails_with_report(tools.thumbnails, root, mpn, tools.out, tools.heartbeat);
  tools.heartbeat("pinmine: extracted");
  tools.out.ok("{} — pinmine symbol + footprint extracted from the datasheet", mpn);
  return success();
}

}  // namespace pw
