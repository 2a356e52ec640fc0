// The chip record info.json. Many parts of the program keep keys in it; each
// writer owns a few keys and must keep every other key, including keys this
// program never writes. update_info holds the table of who owns what and
// refuses a change that strays outside the writer's keys.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/file_io.h"
#include "core/file_set_aside.h"
#include "core/reporter.h"

namespace pw {

enum class InfoWriter {
  Ledger,       // the sourcing ledger fetched_via_chain
  Heartbeat,    // the stub record seeded by the first heartbeat
  Describe,     // the human description
  Enrich,       // distributor data
  Wiki,         // a bundle reused from the maker's wiki
  Orientation,  // the up axis chosen on the dashboard
  Validate,     // the validation loop's symbol-source verdict
};

// info.json of the chip directory as read (missing, invalid or a value).
JsonFile read_info(const std::filesystem::path& chip_dir);

// Reads the record, lets `change` set or replace the writer's own keys, and
// writes the whole record back (keys in ascending byte order). Creates the
// chip directory when needed. What a missing, non-object or unparsable record
// starts from depends on the writer: the ledger, the heartbeat and the
// orientation refuse an unparsable one; the others start from an empty record
// after keeping a copy of the old file aside (reported in `kept_aside`, named
// with `now`, or the clock when not given) so the user can still recover it.
Status update_info(const std::filesystem::path& chip_dir, const std::string& mpn, InfoWriter writer,
                   const std::function<void(Json& record)>& change, KeptCopy* kept_aside = nullptr,
                   std::optional<std::uint64_t> now = std::nullopt);

// As update_info, for writers that may find nothing to do: `change` returns
// whether it changed the record, and when it did not, nothing is written and
// no directory is created. Returns whether the record was written.
Result<bool> update_info_if_changed(const std::filesystem::path& chip_dir, const std::string& mpn,
                                    InfoWriter writer, const std::function<bool(Json& record)>& change,
                                    KeptCopy* kept_aside = nullptr, std::optional<std::uint64_t> now = std::nullopt);

// Writes `record` as info.json only when the chip has none yet. Returns
// whether it was written.
bool seed_info_if_absent(const std::filesystem::path& chip_dir, const Json& record);

// Prints a hint when the chip has no usable description; never fails.
void description_hint(Reporter& out, const std::filesystem::path& chip_dir, const std::string& mpn);

}  // namespace pw
