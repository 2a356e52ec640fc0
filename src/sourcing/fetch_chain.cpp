/*
 * Reads the ledger array out of a chip's info.json and appends entries to it. Reading goes through
 * read_info and then chain_from_record. Appending goes through update_info_if_changed, whose
 * callback edits the parsed record in place and returns whether it changed anything.
 * append_chain_entry only turns its ladder step into the slug and defers to the unmapped form, so
 * both write the same way.
 */
#include "sourcing/fetch_chain.h"

#include <algorithm>
#include <variant>

#include "core/file_set_aside.h"
#include "library/chip_record.h"

namespace pw {

namespace {

constexpr std::string_view kLedgerKey = "fetched_via_chain";

}  // namespace

std::vector<ChainEntry> chain_from_record(const Json& record) {
  std::vector<ChainEntry> entries;
  const Json* ledger = json_member(record, kLedgerKey);
  if (!ledger || !ledger->is_array()) return entries;
  for (const Json& element : *ledger)
    if (auto entry = chain_entry_from_json(element)) entries.push_back(std::move(*entry));
  return entries;
}

Result<std::vector<ChainEntry>> read_chain(const std::filesystem::path& chip_dir) {
  JsonFile file = read_info(chip_dir);
  if (auto* invalid = std::get_if<JsonFileInvalid>(&file)) return Error(invalid->message);
  if (auto* record = std::get_if<Json>(&file)) return chain_from_record(*record);
  // The remaining JsonFile alternative, which the header describes as a missing or unreadable
  // info.json, is an empty ledger.
  return std::vector<ChainEntry>{};
}

Result<bool> append_chain_entry(const std::filesystem::path& chip_dir, const std::string& mpn, Source step,
                                std::string_view outcome, const std::optional<std::string>& note,
                                std::uint64_t now) {
  return append_unmapped_chain_entry(chip_dir, mpn, std::string(source_slug(step)), outcome, note, now);
}

Result<bool> append_unmapped_chain_entry(const std::filesystem::path& chip_dir, const std::string& mpn,
                                         const std::string& slug, std::string_view outcome,
                                         const std::optional<std::string>& note, std::uint64_t now) {
  return update_info_if_changed(chip_dir, mpn, InfoWriter::Ledger, [&](Json& record) {
    auto existing = chain_from_record(record);
    // The duplicate test compares source and outcome exactly; note and time are ignored, so a
    // retry with a new note adds nothing. Malformed elements are absent from `existing` and never
    // count as duplicates.
    bool seen = std::any_of(existing.begin(), existing.end(), [&](const ChainEntry& e) {
      return e.source == slug && e.outcome == outcome;
    });
    if (seen) return false;

    Json entry = chain_entry_to_json(ChainEntry{slug, std::string(outcome), note, now});
    auto ledger = record.find(kLedgerKey);
    if (ledger != record.end() && ledger->is_array()) {
      ledger->push_back(std::move(entry));
    } else {
      // A ledger that is not a list is replaced only once the record as it
      // was has been kept aside.
      if (ledger != record.end() && !keep_copy_aside(chip_dir / "info.json", now, 0666)) return false;
      record[std::string(kLedgerKey)] = Json::array({std::move(entry)});
    }
    return true;
  });
}

}  // namespace pw
