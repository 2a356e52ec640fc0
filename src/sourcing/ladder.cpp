/*
 * Collects the normalized source of every entry whose outcome is not "attempted", then returns the
 * first kLadder step whose slug is not among them. The path form reads the ledger first.
 */
#include "sourcing/ladder.h"

#include <set>
#include <string>

#include "sourcing/fetch_chain.h"

namespace pw {

std::optional<Source> next_step(const std::vector<ChainEntry>& chain) {
  std::set<std::string, std::less<>> tried;
  for (const ChainEntry& entry : chain)
    if (entry.outcome != outcome::kAttempted) tried.insert(normalize_source(entry.source));
  for (Source step : kLadder)
    if (!tried.contains(source_slug(step))) return step;
  return std::nullopt;
}

Result<std::optional<Source>> next_step(const std::filesystem::path& chip_dir) {
  auto chain = read_chain(chip_dir);
  if (!chain) return chain.error();
  return next_step(*chain);
}

}  // namespace pw
