// The compact JSON text of the inventory, written straight from the records:
// the one place that lists a record's fields and their order. /api/library
// serves the whole library this way on every dashboard poll, without
// building a JSON tree first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "inventory/chip_inventory.h"

namespace pw {

std::string to_compact_json(const InventorySummary& summary);
std::string to_compact_json(const ChipRecord& record);

// The summary's text from records already written by to_compact_json(record),
// in MPN order, and the totals: the same bytes as to_compact_json(summary).
struct LibraryTotals {
  std::uint64_t total_size = 0, fully_count = 0, stub_count = 0;
};
std::string library_json(const std::vector<const std::string*>& chip_texts, const LibraryTotals& totals);

// The same text built in pieces, for a writer that keeps it between calls
// and writes again only from the first record that changed: the opening,
// one record (`first` says whether it opens the list), and the closing.
void append_library_opening(std::string& out);
void append_library_record(std::string& out, const std::string& record, bool first);
void append_library_closing(std::string& out, const LibraryTotals& totals);

}  // namespace pw
