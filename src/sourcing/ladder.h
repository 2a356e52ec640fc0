// The next sourcing step, computed from the ledger so the agent cannot skip
// ahead: a step counts as tried only once it holds an entry with a real
// outcome; a bare "attempted" keeps it current.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/error.h"
#include "sourcing/chain_entry.h"
#include "sourcing/source.h"

namespace pw {

// The first step in ladder order not yet tried; nullopt when all eight have
// been (the ladder is exhausted).
std::optional<Source> next_step(const std::vector<ChainEntry>& chain);

// As above, from the chip's ledger on disk; the ledger's read error otherwise.
Result<std::optional<Source>> next_step(const std::filesystem::path& chip_dir);

}  // namespace pw
