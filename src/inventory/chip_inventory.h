// The dashboard's picture of the library: one record per chip directory,
// computed from the files present and the small JSON files other parts leave
// there, plus library-wide totals. Computed from disk on every call; there
// is no index file. The dashboard keeps the records between its polls and
// reads again only the chips whose folder listing changed
// (inventory/inventory_cache.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/compact_json.h"
#include "core/error.h"
#include "core/json_text.h"
#include "inventory/file_source_label.h"
#include "inventory/listing_stamp.h"

namespace pw {

// One way of rendering a chip's symbol or footprint.
struct SourceEntry {
  std::string method;  // "kicad", "altium", "fusion" or "pinmine"
  std::string label;
  bool current = false;
  bool thumb = false;
};

struct ChipRecord {
  std::string mpn, vendor, package, family;
  bool fully_bundled = false;
  bool has_step = false, has_sym = false, has_mod = false;
  bool has_altium_sch = false, has_altium_pcb = false, has_altium_intlib = false, has_altium = false;
  bool altium_not_available = false;
  bool has_fusion_lbr = false, fusion_not_available = false;
  bool has_pdf = false;
  std::uint64_t pdf_count = 0;
  bool has_info = false;
  bool has_thumb_symbol = false;
  std::uint64_t sym_rev = 0;
  bool has_thumb_footprint = false, has_thumb_chip3d = false, has_thumb_chip3d_yup = false;
  std::string inferred_up_axis, chosen_up_axis, step_source;
  std::uint64_t size_bytes = 0;
  std::vector<std::string> files;
  // The generic parts are kept as the compact text they are served as
  // (null when the file is missing or not JSON); value() parses them.
  CompactJson info;
  CompactJson stock;
  std::optional<std::string> authoritative_footprint_svg, authoritative_footprint_svg_source;
  std::optional<std::string> validation_status;
  std::vector<std::string> validation_variants;
  bool pin1_signed = false;
  std::optional<std::string> pin1_corner, pin1_signed_at;
  std::optional<bool> pin1_measure_ok;
  std::optional<std::string> fp_pin1_corner;
  CompactJson file_provenance;
  std::vector<SourceEntry> symbol_sources, footprint_sources;
  CompactJson thumb_errors;
  // Where each kind of file came from, in the words the dashboard shows.
  FileSourceLabels source_labels;
};

struct InventorySummary {
  std::vector<ChipRecord> chips;  // by MPN, byte order
  std::uint64_t total_size = 0;
  std::uint64_t fully_count = 0;
  std::uint64_t stub_count = 0;
};

// Backfills each chip's provenance (writing it when anything was derived)
// and builds its record. A missing root is an empty library; a root or chip
// directory that cannot be listed fails the whole call.
Result<InventorySummary> compute_inventory(const std::filesystem::path& root, std::uint64_t now);

// The record of one chip directory after its backfill, as compute_inventory
// builds it.
Result<ChipRecord> compute_chip_record(const std::filesystem::path& chip_dir, const std::string& mpn,
                                       std::uint64_t now);

// The same, with the stamp of the listing the record was built from (after
// the backfill wrote): the record holds as long as the folder's stamp stays
// equal and settled.
Result<ChipRecord> compute_chip_record(const std::filesystem::path& chip_dir, const std::string& mpn,
                                       std::uint64_t now, ListingStamp& stamp);

// The record of one chip directory, without the backfill.
Result<ChipRecord> build_chip_record(const std::filesystem::path& chip_dir, const std::string& mpn);

// The JSON tree of what /api/library and /api/chip serve, read back from the
// text inventory/inventory_json.h writes (the one list of the record's
// fields); /api/library sends that text itself.
OrderedJson to_ordered_json(const ChipRecord& record);
OrderedJson to_ordered_json(const InventorySummary& summary);

}  // namespace pw
