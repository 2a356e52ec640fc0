// A chip's description, maker, links and distributor snapshot (stock.json),
// from the distributor search tool. The agent may keep a richer stock.json
// of its own research; enrichment updates what it knows and keeps the rest.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_set_aside.h"
#include "core/json_text.h"
#include "core/process_runner.h"

namespace pw {

struct EnrichResult {
  std::optional<std::string> description;  // the chip's description afterwards, when it has one
  bool description_set = false;            // this run wrote it
  bool stock_written = false;
  std::vector<std::string> variants;  // orderable MPNs, in order of first appearance
  // Unparsable files copied aside before being replaced: (file, its copy).
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> kept_aside;
};

// A distributor's description trimmed to what the part is: a trailing
// " A <ratings>" tail is cut ("Voltage Regulator A 12V 1.5A" → "Voltage
// Regulator"), trailing separators dropped and blanks collapsed.
std::string clean_hit_description(std::string_view description);

// The lifecycle words `enrich` writes into a vendor entry, and what each
// means to a person: a part marked not for new designs or at its end of
// life is one word, so it reads as both.
struct LifecycleWord {
  std::string_view value;
  std::string_view label;
};
inline constexpr std::array<LifecycleWord, 2> kLifecycleWords = {{{"active", "Active"}, {"nrnd_or_eol", "NRND/EOL"}}};

// The vendor entry stock.json keeps for a search hit, under its key
// ("mouser" when the hit names no vendor).
std::pair<std::string, Json> stock_entry_for_hit(const Json& hit);

// Runs the search for the MPN and updates info.json and stock.json of its
// chip directory. A search without hits changes nothing.
Result<EnrichResult> enrich_chip(const ProcessRunner& run, const std::filesystem::path& root, const std::string& mpn,
                                 std::uint64_t now);

// Sets the description by hand, exactly as given.
Result<KeptCopy> set_description(const std::filesystem::path& root, const std::string& mpn, const std::string& text,
                                 std::uint64_t now);

}  // namespace pw
