#include "inventory/chip_inventory.h"

#include <algorithm>

#include "core/directory_listing.h"
#include "core/side_file_json.h"
#include "core/text.h"
#include "import/provenance.h"
#include "import/provenance_backfill.h"
#include "inventory/completeness.h"
#include "inventory/footprint_pin1.h"
#include "inventory/inventory_json.h"
#include "library/chip_layout.h"
#include "library/chip_listing.h"
#include "sourcing/manufacturer_detection.h"
#include "sourcing/source_label.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// The regular files directly in a chip directory, sorted by name.
struct ChipFiles {
  std::vector<DirectoryEntry*> sorted;
  const DirectoryEntry* find(std::string_view name) const {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                               [](const DirectoryEntry* e, std::string_view n) { return e->name < n; });
    return it != sorted.end() && (*it)->name == name ? *it : nullptr;
  }
  bool has(std::string_view name) const { return find(name) != nullptr; }
};

// The writers' own hidden files: the lock beside a shared record and the
// temporary file of a write (or one a killed writer left). Not chip files.
bool is_program_scratch(std::string_view name) {
  if (name.empty() || name.front() != '.') return false;
  return name.ends_with(".lock") || name.find(".tmp-") != std::string_view::npos;
}

// Reads a chip's files through its open directory into one buffer that every
// file of every chip reuses.
struct ChipReader {
  OpenDirectory& dir;
  std::string& storage;
  std::string_view text;  // what read() read last

  bool read(const DirectoryEntry& file) {
    auto content = dir.read_file(file.name, storage, file.size);
    text = content.value_or(std::string_view());
    return content.has_value();
  }
  // The file parsed, or null when it is unreadable or not JSON.
  Json json(const DirectoryEntry& file) {
    if (!read(file)) return Json();
    return parse_side_json(text).value_or(Json());
  }
  // Only the named members of the file's top-level object (what the record
  // uses of the bigger result files), as the whole file would give them.
  Json json_members(const DirectoryEntry& file, std::initializer_list<std::string_view> keys) {
    if (!read(file)) return Json();
    return parse_side_json_members(text, keys).value_or(Json());
  }
  // The file as the record serves it.
  CompactJson compact(const DirectoryEntry& file) {
    if (!read(file)) return CompactJson();
    auto compact = compact_side_json(text);
    return compact ? CompactJson::from_text(std::move(*compact)) : CompactJson();
  }
};

// Side files the listing saw, read; missing ones are null.
Json read_side_members(ChipReader& reader, const ChipFiles& files, const std::string& name,
                       std::initializer_list<std::string_view> keys) {
  const DirectoryEntry* file = files.find(name);
  return file ? reader.json_members(*file, keys) : Json();
}

CompactJson read_side_compact(ChipReader& reader, const ChipFiles& files, const std::string& name) {
  const DirectoryEntry* file = files.find(name);
  return file ? reader.compact(*file) : CompactJson();
}

std::optional<std::string> string_at(const Json& value, std::initializer_list<const char*> path) {
  const Json* current = &value;
  for (const char* key : path) {
    current = json_member(*current, key);
    if (!current) return std::nullopt;
  }
  if (!current->is_string()) return std::nullopt;
  return current->get<std::string>();
}

// The display label of the last source asked for: a chip's symbol and
// footprint mostly come from the same place.
struct SourceLabels {
  std::string manufacturer;
  std::optional<std::string> source, display;
  const std::string& of(const std::string& s) {
    if (source != s) {
      source = s;
      display = source_label(s, manufacturer);
    }
    return *display;
  }
};

// `info` and `provenance` are the chip's records as trees.
std::vector<SourceEntry> source_entries(const std::string& stem, const Json& info, const Json& provenance,
                                        const ChipFiles& files, SourceLabels& labels, const std::string& kind,
                                        const std::string& extension, const std::string& extraction_file,
                                        bool primary_present) {
  std::string primary = stem + "." + extension;
  const std::string& manufacturer = labels.manufacturer;

  std::string source = "unknown";
  if (auto v = string_at(provenance, {primary.c_str(), "discovery_source"}))
    source = *v;
  else if (auto o = string_at(provenance, {primary.c_str(), "content_origin"}))
    source = *o;
  else if (auto s = string_at(info, {"source_of_record", extension.c_str()}))
    source = *s;
  const std::string& display = labels.of(source);

  std::vector<SourceEntry> entries;
  if (primary_present) {
    std::string label = display.starts_with("KiCad") ? display : "KiCad library, from " + display;
    entries.push_back({"kicad", label, true, files.has(chip_file::kind_svg(stem, kind))});
  }
  if (files.has(kind == "symbol" ? chip_file::schlib(stem) : chip_file::pcblib(stem)))
    entries.push_back({"altium", "Altium library, from " + display, false, files.has(chip_file::kind_variant_svg(stem, kind, "altium"))});
  if (files.has(chip_file::lbr(stem)))
    entries.push_back(
        {"fusion", "Fusion 360 library, from " + display, false, files.has(chip_file::kind_variant_svg(stem, kind, "fusion"))});
  if (files.has(extraction_file) && files.has(chip_file::kind_variant_svg(stem, kind, "pinmine")))
    entries.push_back({"pinmine", "pinmine " + source_label("manufacturer", manufacturer), !primary_present, true});
  return entries;
}

// `info` holds what the record uses of info.json (see read_chip), `info_text`
// the whole of it; `provenance` is the provenance map as a tree.
ChipRecord record_from_listing(ChipReader& reader, const std::string& mpn, std::vector<DirectoryEntry>& listing,
                               const Json& info, CompactJson info_text, const Json& provenance) {
  ChipRecord r;
  r.mpn = mpn;
  ChipFiles files;
  for (auto& e : listing) {
    if (!e.is_regular_file || is_program_scratch(e.name)) continue;
    files.sorted.push_back(&e);
    r.size_bytes += e.size;
    if (e.name.size() >= 4 && e.name.compare(e.name.size() - 4, 4, ".pdf") == 0) ++r.pdf_count;
  }
  std::sort(files.sorted.begin(), files.sorted.end(),
            [](const DirectoryEntry* a, const DirectoryEntry* b) { return a->name < b->name; });

  r.has_step = files.has(chip_file::step(mpn)) || files.has(chip_file::stp(mpn));
  r.has_sym = files.has(chip_file::kicad_sym(mpn));
  r.has_mod = files.has(chip_file::kicad_mod(mpn));
  r.has_altium_sch = files.has(chip_file::schlib(mpn));
  r.has_altium_pcb = files.has(chip_file::pcblib(mpn));
  r.has_altium_intlib = files.has(chip_file::intlib(mpn));
  r.has_altium = r.has_altium_intlib || (r.has_altium_sch && r.has_altium_pcb);
  r.has_fusion_lbr = files.has(chip_file::lbr(mpn));
  r.has_pdf = files.has(chip_file::pdf(mpn)) || files.has(chip_file::datasheet_pdf(mpn));
  r.has_info = files.has(chip_file::kInfo);
  r.info = std::move(info_text);
  r.stock = read_side_compact(reader, files, std::string(chip_file::kStock));

  r.vendor = string_at(info, {"manufacturer"}).value_or(std::string(maker_short_name(mpn).value_or("?")));
  r.package = string_at(info, {"package"}).value_or("?");
  r.family = string_at(info, {"family"}).value_or("");

  const DirectoryEntry* symbol_svg = files.find(chip_file::symbol_svg(mpn));
  r.has_thumb_symbol = symbol_svg != nullptr;
  r.sym_rev = symbol_svg ? symbol_svg->mtime_ms : 0;
  r.has_thumb_footprint = files.has(chip_file::footprint_svg(mpn));
  r.has_thumb_chip3d = files.has(chip_file::iso_png(mpn));
  r.has_thumb_chip3d_yup = files.has(chip_file::iso_yup_png(mpn));
  Json thumbs = read_side_members(reader, files, chip_file::thumbs_json(mpn), {"thumbnails"});
  r.inferred_up_axis = string_at(thumbs, {"thumbnails", "threeD", "inferredSourceUpAxis"}).value_or("z");

  r.chosen_up_axis = string_at(info, {"chosen_up_axis"}).value_or(r.inferred_up_axis);
  r.step_source = string_at(info, {"step_source"}).value_or("—");
  r.altium_not_available = string_at(info, {"altium_source"}) == std::optional<std::string>("not_available");
  r.fusion_not_available = string_at(info, {"fusion_source"}) == std::optional<std::string>("not_available");
  r.fully_bundled = is_fully_bundled(r);

  Json extraction = read_side_members(reader, files, chip_file::extraction_result(mpn), {"outputs"});
  if (auto svg = string_at(extraction, {"outputs", "footprint_svg"})) {
    auto slash = svg->rfind('/');
    r.authoritative_footprint_svg = slash == std::string::npos ? *svg : svg->substr(slash + 1);
  }
  r.authoritative_footprint_svg_source = string_at(extraction, {"outputs", "footprint_svg_source"});

  Json validation =
      read_side_members(reader, files, chip_file::validation_status(mpn), {"tally_status", "variants"});
  r.validation_status = string_at(validation, {"tally_status"});
  if (const Json* variants = json_member(validation, "variants"); variants && variants->is_array())
    for (const auto& v : *variants)
      if (const std::string* kind = json_string(v, "kind")) r.validation_variants.push_back(*kind);

  Json partloom = read_side_members(reader, files, chip_file::partloom(mpn),
                                    {"signed_at", "user_placed_pin1", "measurements"});
  r.pin1_signed = partloom.is_object() && partloom.contains("signed_at");
  r.pin1_corner = string_at(partloom, {"user_placed_pin1", "corner"});
  r.pin1_signed_at = string_at(partloom, {"signed_at"});
  if (const Json* m = json_member(partloom, "measurements"))
    if (const Json* passes = json_member(*m, "passes"); passes && passes->is_boolean()) r.pin1_measure_ok = passes->get<bool>();

  r.file_provenance = CompactJson(provenance);
  r.thumb_errors = read_side_compact(reader, files, std::string(chip_file::kThumbErrors));

  if (const DirectoryEntry* footprint = files.find(chip_file::kicad_mod(mpn)); footprint && reader.read(*footprint))
    r.fp_pin1_corner = fp_pin1_corner(reader.text);

  SourceLabels labels{string_at(info, {"manufacturer"}).value_or(""), {}, {}};
  r.symbol_sources = source_entries(mpn, info, provenance, files, labels, "symbol", "kicad_sym",
                                    chip_file::symbol_extracted(mpn), r.has_sym);
  r.footprint_sources = source_entries(mpn, info, provenance, files, labels, "footprint", "kicad_mod",
                                       chip_file::footprint_extracted(mpn), r.has_mod);

  r.source_labels = file_source_labels(provenance, info, r.step_source);

  // Last, as the names are moved out of the listing (scratch space).
  r.files.reserve(files.sorted.size());
  for (DirectoryEntry* e : files.sorted) r.files.push_back(std::move(e->name));
  return r;
}

// Scratch space reused from chip to chip.
struct Scratch {
  std::string buffer;
  std::vector<DirectoryEntry> listing;
};

// The scratch space of the calling thread: records of one chip at a time are
// built on several threads at once, and a buffer made anew for each chip
// would be grown and filled again for every file of it.
Scratch& thread_scratch() {
  thread_local Scratch scratch;
  return scratch;
}

// Reads a chip, backfilling its provenance on the way when `now` is given.
Result<ChipRecord> read_chip(const fs::path& dir, const std::string& mpn, std::optional<std::uint64_t> backfill_now,
                             Scratch& scratch, ListingStamp* stamp = nullptr, std::uint64_t stamp_now = 0) {
  auto open = OpenDirectory::open(dir);
  if (!open) return open.error().context(fmt::format("listing {}", dir.string()));
  std::vector<DirectoryEntry>& listing = scratch.listing;
  if (auto listed = open->list(listing); !listed)
    return listed.error().context(fmt::format("listing {}", dir.string()));
  ChipReader reader{*open, scratch.buffer, {}};
  const DirectoryEntry *info_file = nullptr, *provenance_file = nullptr;
  std::string provenance_name = chip_file::provenance(mpn);
  for (const auto& e : listing) {
    if (e.is_regular_file && e.name == chip_file::kInfo) info_file = &e;
    if (e.is_regular_file && e.name == provenance_name) provenance_file = &e;
  }
  // Of info.json the record keeps the text and reads a few keys (the
  // backfill among them); the provenance map is needed whole.
  CompactJson info_text;
  Json info;
  if (info_file && reader.read(*info_file)) {
    if (auto text = compact_side_json(reader.text)) {
      info_text = CompactJson::from_text(std::move(*text));
      info = parse_side_json_members(reader.text, {"manufacturer", "package", "family", "chosen_up_axis",
                                                     "step_source", "altium_source", "fusion_source",
                                                     "source_of_record", "fetched_via_chain", "sym_source",
                                                     "mod_source", "datasheet_source"})
                 .value_or(Json());
    }
  }
  Json provenance = provenance_file ? reader.json(*provenance_file) : Json();

  if (backfill_now) {
    // The same records the backfill would read on its own, read once. It
    // changes the map only when it reports something, so the map it works on
    // is the record itself and nothing is copied on the usual call.
    const Json no_info = Json::object();
    bool was_object = provenance.is_object();
    Json map = was_object ? std::move(provenance) : Json::object();
    auto is_file = [&](const std::string& name) {
      for (const auto& e : listing)
        if (e.is_regular_file && e.name == name) return true;
      return false;
    };
    auto report = backfill_records(mpn, info.is_object() ? info : no_info, map, is_file, *backfill_now);
    if (report.recovered.empty() && report.unrecorded.empty()) {
      if (was_object) provenance = std::move(map);
    } else if (backfill_chip(dir, mpn, *backfill_now)) {
      // Written under the file's lock from what is on disk now: another
      // writer may have recorded a file since this listing was read.
      provenance = read_provenance_map(dir, mpn);
      // The provenance file is new or changed: list again so its size counts.
      std::vector<DirectoryEntry> relisted;
      if (open->list(relisted)) listing = std::move(relisted);
    } else if (was_object) {
      // Not written: the record shows what the file holds.
      provenance = reader.json(*provenance_file);
    }
  }
  if (stamp) *stamp = stamp_listing(listing, stamp_now);
  return record_from_listing(reader, mpn, listing, info, std::move(info_text), provenance);
}

template <class T>
OrderedJson optional_json(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

OrderedJson sources_json(const std::vector<SourceEntry>& entries) {
  OrderedJson out = OrderedJson::array();
  for (const auto& e : entries) {
    OrderedJson o;
    o["method"] = e.method;
    o["label"] = e.label;
    o["current"] = e.current;
    o["thumb"] = e.thumb;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

Result<ChipRecord> compute_chip_record(const fs::path& chip_dir, const std::string& mpn, std::uint64_t now) {
  return read_chip(chip_dir, mpn, now, thread_scratch());
}

Result<ChipRecord> compute_chip_record(const fs::path& chip_dir, const std::string& mpn, std::uint64_t now,
                                       ListingStamp& stamp) {
  return read_chip(chip_dir, mpn, now, thread_scratch(), &stamp, now);
}

Result<ChipRecord> build_chip_record(const fs::path& chip_dir, const std::string& mpn) {
  return read_chip(chip_dir, mpn, std::nullopt, thread_scratch());
}

Result<InventorySummary> compute_inventory(const fs::path& root, std::uint64_t now) {
  InventorySummary summary;
  // Chips come in MPN order, so the records never have to be moved around
  // afterwards.
  auto chip_dirs = list_chip_dirs(root);
  if (!chip_dirs) return chip_dirs.error();
  summary.chips.reserve(chip_dirs->size());
  Scratch scratch;
  for (const auto& [mpn, dir] : *chip_dirs) {
    auto record = read_chip(dir, mpn, now, scratch);
    if (!record) return record.error();
    summary.chips.push_back(std::move(*record));
  }
  for (const auto& c : summary.chips) {
    summary.total_size += c.size_bytes;
    if (c.fully_bundled) ++summary.fully_count;
  }
  summary.stub_count = summary.chips.size() - summary.fully_count;
  return summary;
}

// The record's one field list is the writer of its text (inventory_json):
// the tree is read back from that text.
OrderedJson to_ordered_json(const ChipRecord& r) { return *parse_ordered_json(to_compact_json(r)); }

OrderedJson to_ordered_json(const InventorySummary& s) { return *parse_ordered_json(to_compact_json(s)); }

}  // namespace pw
