/*
 * Reads and writes single ledger entries as JSON objects and answers two separate questions about
 * an outcome word. Reading drops a note that is not a string, so a round trip keeps everything
 * else.
 */
#include "sourcing/chain_entry.h"

#include "core/text.h"

namespace pw {

// Case-sensitive: "OK" anywhere in the word counts, lower-case "ok" does not, and lcsc_last_resort
// counts only as the whole word.
bool outcome_delivered(std::string_view o) { return contains(o, outcome::kOk) || o == outcome::kLcscLastResort; }

bool outcome_reports_success(std::string_view o) {
  return contains_any(ascii_lower(o), {"ok", "success", "got"});
}

std::optional<ChainEntry> chain_entry_from_json(const Json& element) {
  const std::string* source = json_string(element, "source");
  const std::string* outcome = json_string(element, "outcome");
  std::optional<std::uint64_t> at = json_uint(element, "at");
  // A missing or wrongly typed required key rejects the whole element, and the caller skips it.
  if (!source || !outcome || !at) return std::nullopt;
  ChainEntry entry{*source, *outcome, std::nullopt, *at};
  if (const std::string* note = json_string(element, "note")) entry.note = *note;
  return entry;
}

Json chain_entry_to_json(const ChainEntry& entry) {
  Json object = Json::object();
  object["source"] = entry.source;
  object["outcome"] = entry.outcome;
  object["note"] = entry.note ? Json(*entry.note) : Json(nullptr);
  object["at"] = entry.at;
  return object;
}

}  // namespace pw
