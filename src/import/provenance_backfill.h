// Files reach a chip without passing through import (copied by hand, written
// by a sibling tool, left by an older version). The backfill derives their
// provenance from what info.json already says — its step_source, or the
// ledger entry that succeeded — and writes "unknown" where nothing tells.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <functional>

#include "core/error.h"
#include "core/json_text.h"

namespace pw {

struct BackfillReport {
  std::vector<std::string> recovered;   // a source was found (or a datasheet re-credited)
  std::vector<std::string> unrecorded;  // written as "unknown"
};

// The chip's canonical artifact names, in the order they are considered.
std::vector<std::string> canonical_artifacts(const std::string& mpn);

// The backfill on records already in memory: `info` is the chip record,
// `map` the provenance map (changed in place), `is_file` says whether a file
// of the chip directory exists as a regular file.
BackfillReport backfill_records(const std::string& mpn, const Json& info, Json& map,
                                const std::function<bool(const std::string& name)>& is_file, std::uint64_t now);

// Reads the chip's records, backfills, and writes the provenance file when
// anything was added.
Result<BackfillReport> backfill_chip(const std::filesystem::path& chip_dir, const std::string& mpn,
                                     std::uint64_t now);

// Canonical artifacts present without a usable provenance record. Never fails.
std::vector<std::string> unprovenanced_files(const std::filesystem::path& chip_dir, const std::string& mpn);

}  // namespace pw
