// Reading the MPNs of a board's bill of materials, as EDA tools and
// distributors export it (CSV or TSV), so a batch can be planned from the BOM
// instead of typed MPN by MPN.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/input_limits.h"

namespace pw {

// A cell entry that is not a usable MPN (it fails the library's MPN check).
struct RejectedBomEntry {
  std::string text;
  std::size_t line = 0;
};

struct BomMpns {
  std::vector<std::string> mpns;  // each once, in the order first seen
  std::string column;             // the header of the column read, as written
  char separator = ',';
  bool from_value_column = false;  // no part-number column: read "Value" instead
  std::size_t dnp_rows = 0;        // rows marked do-not-populate
  std::size_t blank_rows = 0;      // rows without anything in the MPN column
  std::vector<RejectedBomEntry> rejected;
};

// Finds the header row and the MPN column, then reads every row below it:
// rows marked DNP / "do not populate" and rows with an empty MPN cell are
// counted and skipped, a cell holding several MPNs (separated by ";", "," or
// line breaks) gives each of them, duplicates are merged. `column` names the
// column when the header alone is ambiguous (matched without regard to case).
// The text may start with a UTF-8 byte-order mark and be separated by commas,
// semicolons or tabs.
Result<BomMpns> read_bom(std::string_view text, const std::optional<std::string>& column);

// The BOM file's text, refused whole when it is larger than
// limits.bom_max_bytes (a pipe or device is read no further than that).
Result<std::string> read_bom_file(const std::filesystem::path& file, const InputLimits& limits);

// Refuses a plan that would queue more than limits.bom_max_mpns MPNs.
Status check_planned_mpn_count(std::size_t count, const InputLimits& limits);

}  // namespace pw
