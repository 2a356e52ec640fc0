/*
 * Fills gaps in a chip's provenance map for files already on disk. backfill_records works on
 * in-memory JSON; backfill_chip wraps it in the provenance file's lock, reading info.json and the
 * map and writing only when something changed; unprovenanced_files reports what still lacks a
 * usable record. Sources come from info.json's step_source and the last succeeding entry of its
 * fetched_via_chain ledger. A datasheet credited to the KiCad library is re-credited to a
 * manufacturer record when the map holds one.
 */
#include "import/provenance_backfill.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/file_io.h"
#include "core/file_lock.h"
#include "core/text.h"
#include "import/provenance.h"
#include "library/chip_layout.h"
#include "sourcing/chain_entry.h"
#include "sourcing/source.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCorrectedNote =
    "datasheet re-sourced to the manufacturer (was mis-tagged to the KiCad library, which ships no PDFs)";

// A null pointer (member absent or not a string) classifies as Unknown, so each predicate below is
// false for it.
SourceKind kind_of(const std::string* v) { return v ? lookup_source(*v).kind : SourceKind::Unknown; }
bool kicad_library(const std::string* v) { return kind_of(v) == SourceKind::KicadLibrary; }
bool distributor(const std::string* v) { return kind_of(v) == SourceKind::Distributor; }
bool manufacturer_origin(const std::string* v) { return kind_of(v) == SourceKind::Manufacturer; }

// The record's member when it is a string.
const std::string* field(const Json& record, const char* key) { return json_string(record, key); }

// The source of the last ledger entry that reports a success.
std::optional<std::string> ledger_success_source(const Json& info) {
  const Json* chain = json_member(info, "fetched_via_chain");
  if (!chain || !chain->is_array()) return std::nullopt;
  // Walking backward makes the latest success win; entries lacking an outcome or a source, or with
  // an empty source, are passed over.
  for (auto it = chain->rbegin(); it != chain->rend(); ++it) {
    const std::string* outcome = json_string(*it, "outcome");
    const std::string* source = json_string(*it, "source");
    if (!outcome || !source || source->empty()) continue;
    if (outcome_reports_success(*outcome)) return *source;
  }
  return std::nullopt;
}

std::optional<std::string> step_source_of(const Json& info) {
  const std::string* s = json_string(info, "step_source");
  // The placeholders "—" and any casing of "none" count as no source.
  if (!s || s->empty() || *s == "—" || ascii_lower(*s) == "none") return std::nullopt;
  return *s;
}


bool has_usable_value(const Json& record, const char* key) {
  const std::string* v = json_string(record, key);
  // The "unknown" placeholder that the backfill writes itself does not count as usable.
  return v && !v->empty() && *v != "unknown";
}

}  // namespace

std::vector<std::string> canonical_artifacts(const std::string& mpn) {
  std::vector<std::string> names;
  for (const char* ext : {"step", "kicad_sym", "kicad_mod", "lbr", "SchLib", "PcbLib", "IntLib", "pdf"})
    names.push_back(chip_file::with_extension(mpn, ext));
  return names;
}

BackfillReport backfill_records(const std::string& mpn, const Json& info, Json& map,
                                const std::function<bool(const std::string& name)>& is_file, std::uint64_t now) {
  auto ledger_source = ledger_success_source(info);
  auto step_source = step_source_of(info);
  BackfillReport report;

  const Json* manufacturer_record = nullptr;
  // The first record in the map's iteration order whose maker is a manufacturer and whose link was
  // found neither in the KiCad library nor at a distributor becomes the donor for a re-credited
  // datasheet.
  for (const auto& [name, record] : map.items()) {
    if (manufacturer_origin(field(record, "content_origin")) && !kicad_library(field(record, "discovery_source")) &&
        !distributor(field(record, "discovery_source"))) {
      manufacturer_record = &record;
      break;
    }
  }

  std::string pdf_name = chip_file::pdf(mpn);
  // Re-crediting needs both a donor and an existing datasheet record; a datasheet with no record
  // is left to the loop below. The datasheet can never be the donor itself, since the donor has no
  // KiCad-library field.
  if (manufacturer_record && map.contains(pdf_name)) {
    const Json& datasheet = map[pdf_name];
    if (kicad_library(field(datasheet, "discovery_source")) || kicad_library(field(datasheet, "content_origin"))) {
      // A donor field that is missing or not a string falls back to "manufacturer", or to an empty
      // URL.
      auto text_or = [&](const char* key, const char* fallback) {
        const std::string* v = json_string(*manufacturer_record, key);
        return v ? *v : std::string(fallback);
      };
      Json corrected{{"discovery_source", text_or("discovery_source", "manufacturer")},
                     {"content_origin", text_or("content_origin", "manufacturer")},
                     {"url", text_or("url", "")},
                     {"fetched_at", now},
                     {"derived", true},
                     {"recovered", true},
                     {"corrected", kCorrectedNote}};
      map[pdf_name] = std::move(corrected);
      report.recovered.push_back(pdf_name);
    }
  }

  for (const auto& name : canonical_artifacts(mpn)) {
    // Existing records are never overwritten here, whatever they say; only files present on disk
    // with no record at all are added.
    if (!is_file(name) || map.contains(name)) continue;
    bool is_step = name.size() >= 5 && name.compare(name.size() - 5, 5, ".step") == 0;
    // STEP models prefer step_source and fall back to the ledger, other files the reverse. With
    // step_source "X" and ledger source "Y", the .step gets X and the .kicad_sym gets Y.
    std::optional<std::string> source = is_step ? (step_source ? step_source : ledger_source)
                                                : (ledger_source ? ledger_source : step_source);
    // With neither source, discovery_source becomes "unknown", recovered is false and the name is
    // reported as unrecorded.
    map[name] = Json{{"discovery_source", source.value_or("unknown")},
                     {"content_origin", ""},
                     {"url", ""},
                     {"fetched_at", now},
                     {"derived", true},
                     {"recovered", source.has_value()}};
    (source ? report.recovered : report.unrecorded).push_back(name);
  }
  return report;
}

Result<BackfillReport> backfill_chip(const fs::path& chip_dir, const std::string& mpn, std::uint64_t now) {
  // Under the provenance file's lock: an import recording a file's real
  // origin at the same moment must not be overwritten by a derived record.
  return locked_update(provenance_path(chip_dir, mpn), [&]() -> Result<BackfillReport> {
    // A missing or unreadable info.json reads as an empty object, which yields neither source, so
    // every added record is "unknown".
    Json info = read_json_value(chip_dir / chip_file::kInfo).value_or(Json::object());
    Json map = read_provenance_map(chip_dir, mpn);
    auto report = backfill_records(
        mpn, info, map, [&](const std::string& name) { return is_plain_file(chip_dir / name); }, now);
    // The file is written only when a record was added or replaced, so a chip with nothing to
    // backfill keeps its provenance file untouched.
    if (!report.recovered.empty() || !report.unrecorded.empty())
      if (auto written = write_provenance_map(chip_dir, mpn, map, now); !written) return written.error();
    return report;
  });
}

std::vector<std::string> unprovenanced_files(const fs::path& chip_dir, const std::string& mpn) {
  // Read without the lock; a missing or damaged map reads as empty, so every artifact present is
  // then reported.
  Json map = read_provenance_map(chip_dir, mpn);
  std::vector<std::string> missing;
  for (const auto& name : canonical_artifacts(mpn)) {
    if (!is_plain_file(chip_dir / name)) continue;
    const Json* record = json_member(map, name);
    // A record counts only when it is an object with a usable discovery_source or content_origin;
    // a derived "unknown" record is still reported as missing.
    bool provenanced = record && record->is_object() &&
                       (has_usable_value(*record, "discovery_source") || has_usable_value(*record, "content_origin"));
    if (!provenanced) missing.push_back(name);
  }
  return missing;
}

}  // namespace pw
