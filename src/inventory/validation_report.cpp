/*
 * Builds the dashboard's JSON report on how complete each chip directory in the library is. For
 * one chip, chip_validation checks the seven required files (the PDF and STEP by their contents,
 * the rest by a minimum size) and a few extras, and reads the cross-check tally. It also lists
 * each source that supplied files: the pinmine extraction and each library kind present.
 * library_validation_report lists the chip directories, keeps only the active project's MPNs when
 * a project is active, runs chip_validation on each and counts the complete rows. The kRequired
 * table sets the order of the required keys and of the labelled items sent with the rows.
 */
#include "inventory/validation_report.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include "core/directory_listing.h"
#include "core/file_io.h"
#include "core/text.h"
#include "import/content_check.h"
#include "import/provenance.h"
#include "library/chip_layout.h"
#include "library/chip_listing.h"
#include "sourcing/source_label.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// A STEP file names its standard in its first line; reading that far is
// enough, and keeps the report cheap on large models (it is polled).
constexpr std::size_t kStepHeadBytes = 64 * 1024;

// What a chip needs to count as complete, in order, with the words people
// read for each: a short one for a tick and a long one for its tooltip.
struct RequiredItem {
  // key is the name of the item in a row's "required" object; each key here must also be set by
  // chip_validation, because completeness is read back by these keys.
  const char* key;
  const char* short_label;
  const char* label;
};
// The order of these entries is the order of both required_keys() and required_items() in the
// report.
constexpr std::array<RequiredItem, 7> kRequired = {{
    {"datasheet_pdf", "PDF", "datasheet PDF"},
    {"step_3d", "STEP", "3D STEP model"},
    {"kicad_symbol", "Sym", "KiCad symbol"},
    {"kicad_footprint", "FP", "KiCad footprint"},
    {"thumb_symbol", "Sym img", "symbol thumbnail"},
    {"thumb_footprint", "FP img", "footprint thumbnail"},
    {"thumb_3d", "3D img", "3D thumbnail"},
}};

const std::vector<std::string>& required_keys() {
  // Built once, on the first call, from kRequired's keys only; a function-local static gets its
  // initialisation done once even under concurrent first calls.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const RequiredItem& item : kRequired) k.push_back(item.key);
    return k;
  }();
  return keys;
}

// Rebuilt on each call as {key, short, label} objects in kRequired order, so the dashboard can
// label each tick and its tooltip.
OrderedJson required_items() {
  OrderedJson items = OrderedJson::array();
  for (const RequiredItem& item : kRequired) {
    OrderedJson o;
    o["key"] = item.key;
    o["short"] = item.short_label;
    o["label"] = item.label;
    items.push_back(std::move(o));
  }
  return items;
}

// These keys are reported beside the required ones but never count towards "complete"; they must
// match the keys chip_validation sets in `extra`.
const std::vector<std::string>& extra_keys() {
  static const std::vector<std::string> keys = {"description", "fusion_lbr", "info_json"};
  return keys;
}


// False for a missing path, a directory or a size that cannot be read. For example, a 49-byte
// .kicad_mod checked against 50 bytes fails.
bool at_least(const fs::path& p, std::uintmax_t bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  auto size = fs::file_size(p, ec);
  return !ec && size >= bytes;
}

// Reads only the first 5 bytes; if that head cannot be read, the file does not count as a PDF.
bool is_pdf(const fs::path& p) {
  auto head = read_file_head(p, 5);
  return head && looks_like_pdf(*head);
}

bool is_step_text(const fs::path& p) {
  auto head = read_file_head(p, kStepHeadBytes);
  return head && looks_like_step(*head);
}

// Gives JSON null rather than an empty string when json_string finds no string under `key`, so the
// dashboard can tell absent from blank.
OrderedJson text_or_null(const Json& object, std::string_view key) {
  const std::string* s = json_string(object, key);
  return s ? OrderedJson(*s) : OrderedJson(nullptr);
}

OrderedJson string_array(const Json& object, std::string_view key) {
  OrderedJson out = OrderedJson::array();
  // Converts each element from Json to OrderedJson by dumping and reparsing it; an absent key or a
  // non-array value gives [].
  if (const Json* v = json_member(object, key); v && v->is_array())
    for (const auto& item : *v) out.push_back(OrderedJson::parse(item.dump()));
  return out;
}

// A missing or unreadable tally becomes an empty object, giving status "?", empty source lists and
// zero counts. Verdicts other than "agree" or "disagree" count only in total_axes: verdicts agree,
// disagree and unsure give 1, 1 and 3.
OrderedJson consensus_of(const fs::path& tally_file) {
  Json tally = read_json_value(tally_file).value_or(Json::object());
  std::uint64_t agree = 0, disagree = 0, total = 0;
  if (const Json* axes = json_member(tally, "axes"); axes && axes->is_array()) {
    total = axes->size();
    for (const auto& axis : *axes) {
      const std::string* verdict = json_string(axis, "verdict");
      if (verdict && *verdict == "agree") ++agree;
      if (verdict && *verdict == "disagree") ++disagree;
    }
  }
  OrderedJson c;
  const std::string* status = json_string(tally, "status");
  c["status"] = status ? *status : "?";
  c["sources_compared"] = string_array(tally, "sources_compared");
  c["sources_missing"] = string_array(tally, "sources_missing");
  c["agree"] = agree;
  c["disagree"] = disagree;
  c["total_axes"] = total;
  return c;
}

OrderedJson file_entry(const std::string& name, const std::string& file, bool original) {
  OrderedJson f;
  f["name"] = name;
  f["file"] = file;
  f["original"] = original;
  return f;
}

// Where the library's files were found, as provenance recorded it: the first
// usable discovery source among `names`; "cse" when none is recorded.
std::string recorded_discovery(const Json& provenance, const std::vector<std::string>& names) {
  // The order of `names` sets priority. An empty or "unknown" record is passed over so later names
  // get a chance: if the symbol's record says "unknown" and the footprint's says "search", the
  // result is "search".
  for (const auto& name : names) {
    const Json* record = json_member(provenance, name);
    if (!record) continue;
    const std::string* source = json_string(*record, "discovery_source");
    if (source && !source->empty() && *source != "unknown") return *source;
  }
  return "cse";
}

// A chip file by its name in library/chip_layout.h (chip_file::pdf, …).
using ChipFileName = std::string (*)(std::string_view mpn);

// Holds references only, so a ChipFiles must not outlive the directory path and MPN it was built
// from.
struct ChipFiles {
  const fs::path& dir;
  const std::string& mpn;
  fs::path path(ChipFileName name) const { return dir / name(mpn); }
  bool has(ChipFileName name) const { return is_plain_file(path(name)); }
};

// The sym and fp ticks come from the extracted files, not from any library's symbol or footprint.
OrderedJson extraction_entry(const ChipFiles& chip, const Json& info, const std::string& manufacturer) {
  OrderedJson e;
  e["label"] = fmt::format("pinmine {}", source_label("manufacturer", manufacturer));
  e["sym"] = chip.has(chip_file::symbol_extracted);
  e["fp"] = chip.has(chip_file::footprint_extracted);
  // The extraction draws no package: the 3D model shown beside it is the
  // chip's STEP file, wherever that came from.
  e["three_d"] = chip.has(chip_file::step);
  OrderedJson files = OrderedJson::array();
  // The datasheet is marked original here and the STEP is not; the flag is set per file by the
  // caller.
  if (chip.has(chip_file::pdf)) files.push_back(file_entry("datasheet (PDF)", chip_file::pdf(chip.mpn), true));
  if (chip.has(chip_file::step)) files.push_back(file_entry(".step", chip_file::step(chip.mpn), false));
  e["files"] = std::move(files);
  e["three_d_from_lib"] = false;
  e["step_source"] = text_or_null(info, "step_source");
  e["step_url"] = text_or_null(info, "step_url");
  e["note"] = nullptr;
  // The note stays null unless an extraction result exists and its status is not "ok". A missing
  // status prints "?": status "failed" with summary "no pin table" reads "pinmine could not
  // extract (status: failed). no pin table".
  if (auto result = read_json_value(chip.path(chip_file::extraction_result))) {
    const std::string* status = json_string(*result, "status");
    if (!status || *status != "ok") {
      const std::string* summary = json_string(*result, "summary");
      e["note"] = fmt::format("pinmine could not extract (status: {}). {}", status ? *status : "?",
                              summary ? *summary : "");
    }
  }
  return e;
}

struct LibraryKind {
  // label is a runtime format string with one {} that library_entry fills with the source label.
  const char* label;  // "KiCad library, from {}" …
  std::vector<std::pair<ChipFileName, std::string>> files;  // (file, display word) in listing order
  std::vector<ChipFileName> symbol_files, footprint_files;  // files that provide each
  bool three_d_from_step;
};

std::optional<OrderedJson> library_entry(const ChipFiles& chip, const LibraryKind& kind, const Json& provenance,
                                         const std::string& manufacturer) {
  // A kind with none of its symbol or footprint files on disk yields no entry at all.
  bool any = false;
  for (ChipFileName name : kind.symbol_files) any = any || chip.has(name);
  for (ChipFileName name : kind.footprint_files) any = any || chip.has(name);
  if (!any) return std::nullopt;

  auto provides = [&](const std::vector<ChipFileName>& names) {
    return std::any_of(names.begin(), names.end(), [&](ChipFileName name) { return chip.has(name); });
  };
  // The bundle goes last into `recorded`, so a discovery source recorded for the library's own
  // files wins over the bundle's.
  const std::string bundle = chip_file::cse_bundle(chip.mpn);
  std::vector<std::string> recorded;
  for (ChipFileName name : kind.symbol_files) recorded.push_back(name(chip.mpn));
  for (ChipFileName name : kind.footprint_files) recorded.push_back(name(chip.mpn));
  recorded.push_back(bundle);
  const std::string source = recorded_discovery(provenance, recorded);

  OrderedJson e;
  // fmt::runtime is needed because the label is not a compile-time literal.
  e["label"] = fmt::format(fmt::runtime(kind.label), source_label(source, manufacturer));
  e["sym"] = provides(kind.symbol_files);
  e["fp"] = provides(kind.footprint_files);
  // Only kinds marked three_d_from_step claim a 3D model, and only when the chip's STEP file
  // exists.
  e["three_d"] = kind.three_d_from_step && chip.has(chip_file::step);
  OrderedJson files = OrderedJson::array();
  // Lists present files in the kind's order, then the original bundle last when it exists.
  for (const auto& [name, word] : kind.files)
    if (chip.has(name)) files.push_back(file_entry(word, name(chip.mpn), false));
  if (is_plain_file(chip.dir / bundle)) files.push_back(file_entry("original bundle (.zip)", bundle, true));
  e["files"] = std::move(files);
  return e;
}

}  // namespace

OrderedJson chip_validation(const fs::path& chip_dir, const std::string& mpn) {
  ChipFiles chip{chip_dir, mpn};
  // An absent or unreadable info file leaves `info` as JSON null, so the manufacturer is "" and
  // the description check fails.
  Json info = read_json_value(chip_dir / chip_file::kInfo).value_or(Json());
  const std::string* manufacturer_text = json_string(info, "manufacturer");
  const std::string manufacturer = manufacturer_text ? *manufacturer_text : "";

  OrderedJson required;
  // The PDF and STEP are checked by content. The symbol, footprint and thumbnails only need to be
  // regular files of at least the given byte size.
  required["datasheet_pdf"] = is_pdf(chip.path(chip_file::pdf));
  required["step_3d"] = is_step_text(chip.path(chip_file::step));
  required["kicad_symbol"] = at_least(chip.path(chip_file::kicad_sym), 50);
  required["kicad_footprint"] = at_least(chip.path(chip_file::kicad_mod), 50);
  required["thumb_symbol"] = at_least(chip.path(chip_file::symbol_svg), 500);
  required["thumb_footprint"] = at_least(chip.path(chip_file::footprint_svg), 500);
  required["thumb_3d"] = at_least(chip.path(chip_file::iso_png), 2000);
  bool complete = true;
  // complete is the AND of every required item, in required_keys order.
  for (const auto& key : required_keys()) complete = complete && required[key].get<bool>();

  const std::string* description = json_string(info, "description");
  OrderedJson extra;
  // The description must have at least 10 characters after trimming: "  LDO  " trims to 3
  // characters and fails.
  extra["description"] = info.is_object() && description && trim(*description).size() >= 10;
  extra["fusion_lbr"] = at_least(chip.path(chip_file::lbr), 50);
  extra["info_json"] = is_plain_file(chip_dir / chip_file::kInfo);

  Json provenance = read_provenance_map(chip_dir, mpn);
  // Built once and shared by every call; after any extraction entry, sources follow this order
  // (KiCad, Altium, Fusion 360). The Fusion kind uses one .lbr file as both symbol and footprint.
  static const std::vector<LibraryKind> kinds = {
      {"KiCad library, from {}",
       {{chip_file::kicad_sym, ".kicad_sym"}, {chip_file::kicad_mod, ".kicad_mod"}, {chip_file::step, ".step"}},
       {chip_file::kicad_sym},
       {chip_file::kicad_mod},
       true},
      {"Altium library, from {}",
       {{chip_file::schlib, ".SchLib"}, {chip_file::pcblib, ".PcbLib"}},
       {chip_file::schlib},
       {chip_file::pcblib},
       false},
      {"Fusion 360 library, from {}", {}, {chip_file::lbr}, {chip_file::lbr}, false},
  };
  OrderedJson sources = OrderedJson::array();
  // Any one of these four files adds the extraction entry, so a chip with only a datasheet still
  // shows one.
  bool extraction_seen = chip.has(chip_file::pdf) || chip.has(chip_file::extraction_result) ||
                         chip.has(chip_file::symbol_extracted) || chip.has(chip_file::footprint_extracted);
  if (extraction_seen) sources.push_back(extraction_entry(chip, info, manufacturer));
  for (const auto& kind : kinds)
    if (auto entry = library_entry(chip, kind, provenance, manufacturer)) sources.push_back(std::move(*entry));

  OrderedJson row;
  row["mpn"] = lossy_utf8(mpn);
  row["complete"] = complete;
  row["required"] = std::move(required);
  row["extra"] = std::move(extra);
  row["consensus"] = consensus_of(chip.path(chip_file::tally_result));
  row["sources"] = std::move(sources);
  return row;
}

Result<OrderedJson> library_validation_report(const fs::path& root, const ProjectStore& projects) {
  std::optional<std::string> project;
  std::vector<std::string> wanted;
  // A project counts only if the active name is also in the map. An active name with no entry
  // gives every chip and a null "project"; an active project with no MPNs gives no chips.
  if (projects.active && projects.projects.count(*projects.active)) {
    project = *projects.active;
    wanted = projects.projects.at(*projects.active).mpns;
  }

  auto listed = list_chip_dirs(root);
  // A listing failure is passed up unchanged; it is the only error this function returns.
  if (!listed) return listed.error();
  std::vector<ChipDirEntry> mpns;
  for (auto& chip : *listed)
    if (!project || std::find(wanted.begin(), wanted.end(), chip.mpn) != wanted.end()) mpns.push_back(std::move(chip));

  OrderedJson chips = OrderedJson::array();
  std::uint64_t complete = 0;
  // The binding takes ChipDirEntry's members in declaration order, as MPN then directory.
  for (const auto& [mpn, dir] : mpns) {
    OrderedJson row = chip_validation(dir, mpn);
    if (row["complete"].get<bool>()) ++complete;
    chips.push_back(std::move(row));
  }

  OrderedJson report;
  report["project"] = project ? OrderedJson(*project) : OrderedJson(nullptr);
  OrderedJson summary;
  summary["total"] = mpns.size();
  summary["complete"] = complete;
  // Cannot underflow, since complete counts rows among the mpns.size() chips.
  summary["incomplete"] = mpns.size() - complete;
  report["summary"] = std::move(summary);
  report["required_keys"] = required_keys();
  report["extra_keys"] = extra_keys();
  report["required_items"] = required_items();
  report["chips"] = std::move(chips);
  return report;
}

}  // namespace pw
