// The gate every chip passes before downstream tools trust it: the datasheet
// extractor and the cross-checker run on the chip directory, and the hints in
// their result files are followed to repair the chip without a human —
// alternate datasheets, metadata patches, a stronger extraction model, a
// re-fetch of a divergent file from another source, and marking the symbol
// source when the bundle's pin names are stubs. The run ends in one of four
// outcomes and leaves <MPN>-validation-status.json for the dashboard.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_text.h"
#include "core/reporter.h"
#include "core/process_runner.h"

namespace pw {

struct ValidationOutcome {
  enum class Kind { Golden, GoldenWithVariants, NeedsHuman, PinmineUnrecoverable };
  Kind kind = Kind::NeedsHuman;
  std::string mpn;
  Json variants = Json::array();      // GoldenWithVariants: the cross-checker's variants
  bool pinmine_preferred = false;     // GoldenWithVariants: the symbol source was marked
  std::string reason;                 // NeedsHuman
  std::optional<std::string> last_tally_status, last_pinmine_status;  // NeedsHuman
  std::optional<std::string> detail;  // PinmineUnrecoverable
};

struct ValidationTools {
  Reporter& out;         // progress lines
  std::ostream& err;     // warnings of repairs that did not take
  // Runs the extractor, the cross-checker and the re-fetch child with their
  // output going straight to the terminal; only the exit status comes back.
  ProcessRunner terminal;
  std::string self_program;  // this program, for the re-fetch child
  std::uint64_t now;
};

// The default model of a stronger extraction when the cross-checker names none.
inline constexpr std::string_view kStrongerPinmineModel = "claude-opus-4-7";

// Runs the loop on the chip directory. Fails when the directory has no name,
// a tool cannot be started, or a result file cannot be read or parsed.
Result<ValidationOutcome> validate_chip(ValidationTools& tools, const std::filesystem::path& chip_dir);

void print_outcome(Reporter& out, const ValidationOutcome& outcome);

// The ladder slug of a source the cross-checker suggests ("Ultra Librarian"
// → "cse_ul"), or none when it names no ladder step.
std::optional<std::string> refetch_slug(std::string_view suggested_source);

}  // namespace pw
