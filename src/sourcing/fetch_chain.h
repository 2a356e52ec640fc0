// The sourcing ledger: the array `fetched_via_chain` in a chip's info.json,
// oldest entry first. It only grows; an entry is added once per distinct
// (source, outcome) pair, so retrying a step the same way records nothing new.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_text.h"
#include "sourcing/chain_entry.h"
#include "sourcing/source.h"

namespace pw {

// The entries of a chip record; elements that are not entries are skipped,
// and a record without a ledger array has none.
std::vector<ChainEntry> chain_from_record(const Json& record);

// The chip's ledger. A missing or unreadable info.json is an empty ledger;
// one that is not JSON is the parser's error.
Result<std::vector<ChainEntry>> read_chain(const std::filesystem::path& chip_dir);

// Appends (step, outcome, note) stamped `now`, unless an entry with this
// step's slug and this exact outcome is already there: then the file is left
// untouched and false is returned. Creates the chip directory and info.json
// as needed; elements of the ledger that are not entries stay where they are.
// An info.json that is not JSON is the parser's error, and nothing is written.
Result<bool> append_chain_entry(const std::filesystem::path& chip_dir, const std::string& mpn, Source step,
                                std::string_view outcome, const std::optional<std::string>& note,
                                std::uint64_t now);

// As append_chain_entry, for a source name that maps to no ladder step (what
// an outside tool suggested), recorded as given so the attempt is not lost.
Result<bool> append_unmapped_chain_entry(const std::filesystem::path& chip_dir, const std::string& mpn,
                                         const std::string& source, std::string_view outcome,
                                         const std::optional<std::string>& note, std::uint64_t now);

}  // namespace pw
