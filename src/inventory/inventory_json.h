// The compact JSON text of the inventory, written straight from the records.
// It is byte for byte what to_compact_json(to_ordered_json(...)) gives, without
// building and copying the intermediate JSON tree first: /api/library serves
// the whole library this way on every dashboard poll.
#pragma once

#include <string>

#include "core/json_text.h"
#include "inventory/chip_inventory.h"

namespace pw {

std::string to_compact_json(const InventorySummary& summary);
std::string to_compact_json(const ChipRecord& record);

}  // namespace pw
