/*
 * Copies a chip's KiCad files into a user's library folder and registers that library in KiCad's
 * library tables. personal_destination and project_destination decide where the library goes,
 * which tables are touched and which format limit applies. prepare_chip turns each chip's files
 * into finished text and checks pins against pads. write_kicad_delivery then checks every table,
 * merges all symbols into the one .kicad_sym under a lock, writes the footprints and models, and
 * adds the table entries, re-reading each table under its own lock. with_merged_symbol_library
 * edits the existing symbol file by spans, so any text it does not replace passes through byte for
 * byte.
 */
#include "deliver/kicad_library_delivery.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "builtin/crosscheck/cross_check.h"
#include "core/file_io.h"
#include "core/file_lock.h"
#include "core/file_set_aside.h"
#include "core/text.h"
#include "import/provenance.h"
#include "kicad/footprint.h"
#include "kicad/sexpr_text.h"
#include "kicad/symbol_library.h"
#include "library/chip_layout.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTableDescription = "Parts delivered by ruvo-partwell";
constexpr long kNewLibraryVersion = 20211014;  // the oldest format of the S-expression libraries

// `(version N)` near the start of a KiCad file, without reading all of it.
long header_version(const fs::path& file) {
  // Only the first 512 bytes are read. A missing file, no version token in them, or a non-number
  // after the token gives 0, which callers treat as unknown.
  auto head = read_file_head(file, 512);
  if (!head) return 0;
  auto at = head->find("(version ");
  if (at == std::string::npos) return 0;
  return std::strtol(head->c_str() + at + 9, nullptr, 10);
}

// The KiCad that wrote a schematic of this version (0: newer than known).
int kicad_major_of_schematic_version(long version) {
  // The limits ascend, so a version maps to the first major whose last version is at least that
  // version.
  constexpr std::pair<int, long> kLast[] = {{6, 20211123}, {7, 20230121}, {8, 20231120}, {9, 20250114}};
  for (auto [major, last] : kLast)
    if (version <= last) return major;
  return 0;
}

std::string symbol_table_line(const KicadDestination& d) {
  return lib_table_entry(d.library, d.symbol_uri(), kTableDescription);
}

std::string wanted_uri(const KicadDestination& d, LibTableKind kind) {
  return kind == LibTableKind::Symbols ? d.symbol_uri() : d.footprint_uri();
}

// Carries the permission bits of a file being replaced over to its rewrite; a file that cannot be
// stat'ed gets `fallback`.
mode_t existing_mode(const fs::path& file, mode_t fallback) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return fallback;
  return st.st_mode & 07777;
}

// A table written through a link lands in the link's target.
fs::path real_path(const fs::path& file) {
  std::error_code ec;
  // canonical fails for a missing file, and then the path is used as given, so a table that does
  // not exist yet is created where it was named.
  fs::path real = fs::canonical(file, ec);
  return ec ? file : real;
}

}  // namespace

Status check_library_name(const std::string& name) {
  // "MyParts" passes. An empty name, ".hidden", a 65-character name and "my lib" with its blank
  // are refused.
  bool fine = !name.empty() && name.size() <= 64 && name.front() != '.';
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' || c == '-')) fine = false;
  if (!fine)
    return Error(fmt::format("\"{}\" cannot name a KiCad library: use letters, digits and _ . + - (at most 64, not "
                             "starting with a dot)",
                             name));
  return success();
}

fs::path KicadDestination::symbol_file() const { return folder / (library + ".kicad_sym"); }
fs::path KicadDestination::footprint_folder() const { return folder / (library + ".pretty"); }
fs::path KicadDestination::model_folder() const { return folder / (library + ".3dshapes"); }
// URIs are plain strings joined with '/', unlike the fs::path folders above. With uri_folder
// "${KIPRJMOD}/lib/X" and library "X", this gives "${KIPRJMOD}/lib/X/X.kicad_sym".
std::string KicadDestination::symbol_uri() const { return uri_folder + "/" + library + ".kicad_sym"; }
std::string KicadDestination::footprint_uri() const { return uri_folder + "/" + library + ".pretty"; }
// Always ends in .step, matching the name the model copy gets in write_kicad_delivery even when
// the source was .stp.
std::string KicadDestination::model_uri(const std::string& item) const {
  return uri_folder + "/" + library + ".3dshapes/" + item + ".step";
}

KicadDestination personal_destination(const KicadPlaces& places, const std::string& library) {
  KicadDestination d;
  d.library = library;
  d.folder = places.personal_library;
  d.uri_folder = places.personal_library.string();
  // Each version folder contributes those of its tables that are plain files; absent ones are only
  // recorded in missing_tables, because personal tables are given create = false and are never
  // made.
  for (const auto& version : kicad_version_folders(places.kicad_config)) {
    bool any = false;
    for (LibTableKind kind : {LibTableKind::Symbols, LibTableKind::Footprints}) {
      fs::path file = version.dir / lib_table_file_name(kind);
      if (is_plain_file(file)) {
        d.tables.push_back({file, kind, "KiCad " + version.version, false});
        any = true;
      } else {
        d.missing_tables.push_back(file);
      }
    }
    // The oldest KiCad that will load the library decides what it may hold.
    if (any && !d.reader) {
      d.reader = format_limit(version.major);
      d.reader_source = fmt::format("KiCad {} (its settings are in {})", version.version, version.dir.string());
    }
  }
  return d;
}

Result<KicadDestination> project_destination(const fs::path& project, const std::string& library) {
  fs::path dir = project, pro;
  std::error_code ec;
  // A .kicad_pro file names the project directly; a folder must hold exactly one such file.
  if (fs::is_regular_file(project, ec) && project.extension() == ".kicad_pro") {
    dir = project.parent_path();
    pro = project;
  } else if (fs::is_directory(project, ec)) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(project, ec))
      if (entry.path().extension() == ".kicad_pro" && entry.is_regular_file(ec)) found.push_back(entry.path());
    if (found.empty()) return Error(fmt::format("no KiCad project (.kicad_pro) in {}", project.string()));
    if (found.size() > 1) {
      std::vector<std::string> names;
      for (const auto& f : found) names.push_back(f.filename().string());
      std::sort(names.begin(), names.end());
      return Error(fmt::format("{} holds {} KiCad projects ({}); name the .kicad_pro file", project.string(),
                               found.size(), join(names, ", ")));
    }
    pro = found.front();
  } else {
    return Error(fmt::format("{} is not a KiCad project folder", project.string()));
  }
  // A bare file name has an empty parent, so "." stands in for the current folder before
  // absolute() is applied.
  if (dir.empty()) dir = ".";
  dir = fs::absolute(dir, ec);

  KicadDestination d;
  d.project = true;
  d.library = library;
  d.folder = dir / "lib" / library;
  // The table URI uses KiCad's project variable, while `folder` is the absolute place the files
  // are written now.
  d.uri_folder = "${KIPRJMOD}/lib/" + library;
  for (LibTableKind kind : {LibTableKind::Symbols, LibTableKind::Footprints})
    d.tables.push_back({dir / lib_table_file_name(kind), kind, "the project", true});
  // The project's own files say which KiCad saved it.
  fs::path board = dir / (pro.stem().string() + ".kicad_pcb"), schematic = dir / (pro.stem().string() + ".kicad_sch");
  int major = 0;
  // The board's version wins over the schematic's. With neither readable, `reader` stays empty and
  // prepare_chip skips the format check.
  if (long v = header_version(board)) {
    major = kicad_major_of_board_version(v);
    d.reader_source = fmt::format("the KiCad that saved {}", board.filename().string());
  } else if (long v2 = header_version(schematic)) {
    major = kicad_major_of_schematic_version(v2);
    d.reader_source = fmt::format("the KiCad that saved {}", schematic.filename().string());
  }
  if (major) d.reader = format_limit(major);
  return d;
}

ChipFacts chip_facts(const fs::path& chip_dir, const std::string& mpn) {
  ChipFacts facts;
  // Blank or whitespace-only strings count as absent, so the next source is tried.
  auto text_of = [](const Json* object, const char* key) -> std::optional<std::string> {
    if (!object) return std::nullopt;
    const std::string* value = json_string(*object, key);
    if (!value || trim(*value).empty()) return std::nullopt;
    return *value;
  };
  Json provenance = read_provenance_map(chip_dir, mpn);
  std::optional<Json> info = read_json_value(chip_dir / std::string(chip_file::kInfo));
  std::optional<Json> stock = read_json_value(chip_dir / std::string(chip_file::kStock));
  const Json* info_object = info && info->is_object() ? &*info : nullptr;
  // The datasheet is taken from the first of: a web URL in the provenance of either PDF, then
  // info's datasheet_url, then the absolute path of a PDF lying in the chip folder.
  for (const std::string& pdf : {chip_file::pdf(mpn), chip_file::datasheet_pdf(mpn)}) {
    if (facts.datasheet) break;
    if (auto url = text_of(json_member(provenance, pdf), "url"); url && (url->rfind("http://", 0) == 0 || url->rfind("https://", 0) == 0))
      facts.datasheet = url;
  }
  if (!facts.datasheet)
    if (auto url = text_of(info_object, "datasheet_url"); url && (url->rfind("http", 0) == 0)) facts.datasheet = url;
  if (!facts.datasheet)
    for (const std::string& pdf : {chip_file::pdf(mpn), chip_file::datasheet_pdf(mpn)})
      if (!facts.datasheet && is_plain_file(chip_dir / pdf)) facts.datasheet = fs::absolute(chip_dir / pdf).string();

  // The manufacturer comes from the stock file's mouser object first, then from the info file.
  const Json* mouser = stock && stock->is_object() ? json_member(*stock, "mouser") : nullptr;
  facts.manufacturer = text_of(mouser && mouser->is_object() ? mouser : nullptr, "manufacturer");
  if (!facts.manufacturer) facts.manufacturer = text_of(info_object, "manufacturer");
  return facts;
}

Result<PreparedChip> prepare_chip(const fs::path& chip_dir, const std::string& mpn, const KicadDestination& d,
                                  bool force) {
  const fs::path sym_file = chip_dir / chip_file::kicad_sym(mpn), mod_file = chip_dir / chip_file::kicad_mod(mpn);
  const bool has_sym = is_plain_file(sym_file), has_mod = is_plain_file(mod_file);
  // Both files are required, and each message names the one that is missing.
  if (!has_sym && !has_mod) return Error(fmt::format("no KiCad files for {}", mpn));
  if (!has_mod) return Error(fmt::format("{} has no footprint ({}); a symbol goes with its footprint", mpn, mod_file.filename().string()));
  if (!has_sym) return Error(fmt::format("{} has no symbol ({}); a footprint goes with its symbol", mpn, sym_file.filename().string()));

  PreparedChip chip;
  chip.mpn = mpn;
  chip.item = item_name_for(mpn);

  auto sym_text = read_file_or_error(sym_file);
  if (!sym_text) return sym_text.error().context(fmt::format("reading {}", sym_file.string()));
  auto sym_root = kicad::parse_sexpr(*sym_text);
  if (!sym_root) return sym_root.error().context(fmt::format("reading {}", sym_file.string()));
  if (sym_root->head() != "kicad_symbol_lib")
    return Error(fmt::format("{} is not a KiCad symbol library", sym_file.filename().string()));
  auto chosen = chip_symbol(*sym_root, mpn);
  if (!chosen) return chosen.error().context(sym_file.filename().string());
  // The chosen symbol is flattened and renamed to the item name, so the delivered symbol never
  // depends on a parent left behind in the chip's file.
  auto symbol = standalone_symbol(*sym_root, **chosen, chip.item);
  if (!symbol) return symbol.error().context(sym_file.filename().string());
  chip.symbol_version = format_version(*sym_root);

  ChipFacts facts = chip_facts(chip_dir, mpn);
  // E.g. library "Parts" and MPN "AB/C" give "Parts:AB_C", the same name the footprint file gets
  // in write_kicad_delivery.
  set_symbol_field(*symbol, "Footprint", d.library + ":" + chip.item);
  if (facts.datasheet) set_symbol_field(*symbol, "Datasheet", *facts.datasheet);
  set_symbol_field(*symbol, "MPN", mpn);
  if (facts.manufacturer) set_symbol_field(*symbol, "Manufacturer", *facts.manufacturer);
  // Written at depth 1 with two leading spaces, so that it reads as an indented child once placed
  // inside the library's list.
  chip.symbol_text = "  " + kicad::write_sexpr(*symbol, 1);

  auto mod_text = read_file_or_error(mod_file);
  if (!mod_text) return mod_text.error().context(fmt::format("reading {}", mod_file.string()));
  auto mod_root = kicad::parse_sexpr(*mod_text);
  if (!mod_root) return mod_root.error().context(fmt::format("reading {}", mod_file.string()));
  // .step is preferred over .stp when both exist.
  for (const std::string& name : {chip_file::step(mpn), chip_file::stp(mpn)})
    if (!chip.model && is_plain_file(chip_dir / name)) chip.model = chip_dir / name;
  auto footprint = delivered_footprint(*mod_root, chip.item,
                                       chip.model ? std::optional<std::string>(d.model_uri(chip.item)) : std::nullopt);
  if (!footprint) return footprint.error().context(mod_file.filename().string());
  chip.footprint_text = kicad::write_sexpr(*footprint) + "\n";

  // Runs after all rewriting but before anything is written, and a limit of 0 skips the
  // comparison. A symbol of version 20231120 going to a reader limited to 20220914 is refused.
  if (d.reader) {
    const long fp_version = format_version(*mod_root);
    if (d.reader->symbol_version && chip.symbol_version > d.reader->symbol_version)
      return Error(fmt::format("{}'s symbol is in KiCad's format {} — newer than {} reads (up to {}); it was not "
                               "written",
                               mpn, chip.symbol_version, d.reader_source, d.reader->symbol_version));
    if (d.reader->footprint_version && fp_version > d.reader->footprint_version)
      return Error(fmt::format("{}'s footprint is in KiCad's format {} — newer than {} reads (up to {}); it was not "
                               "written",
                               mpn, fp_version, d.reader_source, d.reader->footprint_version));
  }

  // The check reads back exactly what is delivered.
  auto delivered_symbols = kicad::parse_symbol_library("(kicad_symbol_lib\n" + chip.symbol_text + "\n)");
  if (!delivered_symbols || delivered_symbols->symbols.empty())
    return Error(fmt::format("{}'s rewritten symbol does not read back", mpn));
  auto delivered_footprint_model = kicad::parse_footprint(chip.footprint_text);
  if (!delivered_footprint_model) return delivered_footprint_model.error().context(fmt::format("{}'s rewritten footprint", mpn));
  crosscheck::Axis pins =
      crosscheck::pins_pads_axis(delivered_symbols->symbols.front(), *delivered_footprint_model, chip_dir, mpn);
  chip.check_verdict = pins.verdict;
  // Diverging pins stop the delivery unless `force` is set; when forced, the detail is appended to
  // the verdict and check_failed records it.
  if (pins.state == crosscheck::AxisState::Diverge) {
    if (!force)
      return Error(fmt::format("{}: the symbol's pins and the footprint's pads disagree ({}: {}); fix the files or "
                               "deliver with --force",
                               mpn, pins.verdict, pins.detail));
    chip.check_failed = true;
    chip.check_verdict += " (" + pins.detail + ")";
  }
  chip.delivered = {"symbol", "footprint"};
  if (chip.model) chip.delivered.push_back("3D model");
  return chip;
}

Status with_merged_symbol_library(std::string_view text,
                                  const std::vector<std::pair<std::string, std::string>>& symbols, long version,
                                  std::size_t* count, const std::function<Status(const std::vector<std::string_view>&)>& use) {
  // Blank text gets a new library holding every symbol. Its version is the higher of `version` and
  // kNewLibraryVersion, so chips whose version reads as 0 still yield a versioned file.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    std::string out = fmt::format("(kicad_symbol_lib (version {}) (generator ruvo-partwell)\n",
                                  std::max(version, kNewLibraryVersion));
    for (const auto& [name, symbol] : symbols) out += symbol + "\n";
    out += ")\n";
    if (count) *count = symbols.size();
    return use({out});
  }
  auto outline = kicad::outline_sexpr(text);
  if (!outline) return outline.error();
  if (outline->head != "kicad_symbol_lib")
    return Error(fmt::format("not a symbol library (it starts with '{}')", outline->head));

  // Edits by position: (begin, end, new text), front to back.
  struct Edit {
    std::size_t begin, end;
    std::string text;
  };
  std::vector<Edit> edits;
  // Maps each item name to its prepared text. Items found in the file are replaced in place and
  // removed from the map; whatever remains is appended.
  std::map<std::string, const std::string*> pending;
  for (const auto& [name, symbol] : symbols) pending[name] = &symbol;
  std::size_t existing = 0;
  for (const auto& item : outline->items) {
    if (item.head == "version") {
      std::string old(text.substr(item.begin, item.end - item.begin));  // "(version 20211014)"
      auto digits = old.find_first_of("0123456789");
      long current = digits == std::string::npos ? 0 : std::strtol(old.c_str() + digits, nullptr, 10);
      // The version only rises: a file already newer than the chips keeps its number.
      if (current < version) edits.push_back({item.begin, item.end, fmt::format("(version {})", version)});
      continue;
    }
    if (!item.is_list || item.head != "symbol") continue;
    // `existing` counts the file's symbols that stay. A replaced symbol is taken off again,
    // because it is counted among `symbols` in the total.
    ++existing;
    auto it = pending.find(item.name);
    if (it == pending.end()) continue;
    // The new text starts with the indentation of a line; the old item's own line keeps its indentation.
    edits.push_back({item.begin, item.end, std::string(trim(*it->second))});
    pending.erase(it);
    --existing;
  }
  std::string added;
  // Walking `symbols` rather than `pending` keeps the caller's order for added symbols.
  for (const auto& [name, symbol] : symbols)
    if (pending.count(name)) added += symbol + "\n";

  // The file is never copied: its unchanged spans are handed on as they are.
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  // Outline items are visited front to back, so the edits are already in file order and the spans
  // between them never overlap; the views point into `text`, `edits` and `added`, all of which
  // outlive `use`.
  for (const auto& edit : edits) {
    pieces.push_back(text.substr(at, edit.begin - at));
    pieces.push_back(edit.text);
    at = edit.end;
  }
  if (!added.empty()) {
    // Added symbols go on their own lines before the closing ')': after the
    // last line break when only blanks stand before the ')' on its line.
    const std::size_t close = outline->close;
    // For "…\n)", the ')' stands alone, so the symbols go after the line break and the ')' line
    // stays intact; for "…))", a line break is added first. line_start >= at keeps the split out
    // of a span already edited.
    std::size_t line_start = text.rfind('\n', close == 0 ? 0 : close - 1);
    bool own_line = line_start != std::string_view::npos && line_start >= at &&
                    text.substr(line_start + 1, close - line_start - 1).find_first_not_of(" \t\r") ==
                        std::string_view::npos;
    std::size_t split = own_line ? line_start + 1 : close;
    pieces.push_back(text.substr(at, split - at));
    if (!own_line) pieces.push_back("\n");
    pieces.push_back(added);
    at = split;
  }
  pieces.push_back(text.substr(at));
  // E.g. a file of 3 symbols, one of them replaced, plus 2 chips leaves existing at 2 and gives a
  // count of 4.
  if (count) *count = existing + symbols.size();
  return use(pieces);
}

Result<std::string> merged_symbol_library(std::string_view text,
                                          const std::vector<std::pair<std::string, std::string>>& symbols,
                                          long version, std::size_t* count) {
  std::string out;
  // Joins the pieces into one string, for callers that need the whole text rather than writing it
  // straight to a file.
  Status made = with_merged_symbol_library(text, symbols, version, count, [&](const std::vector<std::string_view>& pieces) {
    for (auto piece : pieces) out.append(piece);
    return success();
  });
  if (!made) return made.error();
  return out;
}

// True when, among the tables not marked Unparsable, there is at least one symbol table and one
// footprint table; AlreadyThere counts.
bool DeliveryOutcome::registered() const {
  bool symbols = false, footprints = false;
  for (const auto& t : tables) {
    if (t.kind == TableOutcome::Kind::Unparsable) continue;
    (t.table == LibTableKind::Symbols ? symbols : footprints) = true;
  }
  return symbols && footprints;
}

Result<DeliveryOutcome> write_kicad_delivery(const std::vector<PreparedChip>& chips, const KicadDestination& d,
                                             std::uint64_t now) {
  DeliveryOutcome outcome;
  // 1. Every table is read before anything is written.
  struct TablePlan {
    KicadDestination::Table table;
    fs::path file;  // links resolved
    TableOutcome::Kind kind;
    std::string detail;
  };
  std::vector<TablePlan> plans;
  for (const auto& table : d.tables) {
    // Links are resolved once here, so every later read and write goes to the link's target.
    TablePlan plan{table, real_path(table.file), TableOutcome::Kind::Added, ""};
    if (!path_exists(plan.file)) {
      // A missing table without create, i.e. a personal one, is skipped.
      if (!table.create) continue;
      plan.kind = TableOutcome::Kind::Created;
      plans.push_back(std::move(plan));
      continue;
    }
    auto text = read_file_or_error(plan.file);
    auto entries = text ? parse_lib_table(*text, table.kind) : Result<std::vector<LibTableEntry>>(text.error());
    if (!entries) {
      plan.detail = entries.error().message();
      // A project's table is the project's own; a global one lists every
      // library the user has and is left for them to mend.
      plan.kind = table.create && text ? TableOutcome::Kind::Replaced : TableOutcome::Kind::Unparsable;
      plans.push_back(std::move(plan));
      continue;
    }
    const std::string uri = wanted_uri(d, table.kind);
    for (const auto& entry : *entries) {
      if (entry.name != d.library) continue;
      // A same-named entry with another URI stops the delivery before any byte is written; one
      // with the same URI marks the table as already done.
      if (entry.uri != uri)
        return Error(fmt::format("{} already names another library \"{}\" ({}); deliver with --lib-name <OTHER> or "
                                 "remove that entry",
                                 table.file.string(), d.library, entry.uri));
      plan.kind = TableOutcome::Kind::AlreadyThere;
    }
    plans.push_back(std::move(plan));
  }

  // 2. The library: the symbols first (the one file that may refuse), then
  // footprints and models.
  if (auto made = make_directories(d.footprint_folder()); !made)
    return made.error().context(fmt::format("creating {}", d.footprint_folder().string()));
  // All chips go into one merge, and the highest symbol version among them sets the file's minimum
  // version.
  std::vector<std::pair<std::string, std::string>> symbols;
  long version = 0;
  for (const auto& chip : chips) {
    symbols.emplace_back(chip.item, chip.symbol_text);
    version = std::max(version, chip.symbol_version);
  }
  const fs::path symbol_file = d.symbol_file();
  // The read, merge and write all happen inside locked_update, so a concurrent delivery into the
  // same library cannot slip in between them.
  Status merged = locked_update(symbol_file, [&]() -> Status {
    std::string current;
    if (path_exists(symbol_file)) {
      auto text = read_file_or_error(symbol_file);
      if (!text) return text.error().context(fmt::format("reading {}", symbol_file.string()));
      current = std::move(*text);
    }
    // `readable` tells a merge that refused the current file, which never reaches the write, from
    // a write that failed; only the former gets the advice to mend the file.
    bool readable = false;
    Status written = with_merged_symbol_library(current, symbols, version, &outcome.symbols_in_library,
                                                [&](const std::vector<std::string_view>& pieces) {
                                                  readable = true;
                                                  return write_file_atomic(symbol_file, pieces,
                                                                           existing_mode(symbol_file, 0666));
                                                });
    if (!written && !readable)
      return written.error().context(fmt::format("{} cannot be read, so nothing was delivered; mend it in KiCad's "
                                                 "symbol editor or move it away, then deliver again",
                                                 symbol_file.string()));
    return written;
  });
  // A refused symbol file ends the delivery before any footprint, model or table is touched.
  if (!merged) return merged.error();
  for (const auto& chip : chips) {
    fs::path footprint = d.footprint_folder() / (chip.item + ".kicad_mod");
    // Files are written per item, so delivering a chip again replaces its earlier footprint and
    // model.
    if (auto written = write_file_atomic(footprint, chip.footprint_text); !written)
      return written.error().context(fmt::format("writing {}", footprint.string()));
    if (chip.model) {
      if (auto made = make_directories(d.model_folder()); !made)
        return made.error().context(fmt::format("creating {}", d.model_folder().string()));
      fs::path model = d.model_folder() / (chip.item + ".step");
      if (auto copied = copy_file_atomic(*chip.model, model); !copied)
        return copied.error().context(fmt::format("copying {} to {}", chip.model->string(), model.string()));
    }
    outcome.items.push_back(chip.item);
  }

  // 3. The tables, each under its lock, read again there.
  for (auto& plan : plans) {
    // The result starts from the plan, and the locked step below may change its kind when the
    // table changed since step 1.
    TableOutcome result{plan.kind, plan.table.file, plan.table.owner, plan.detail, std::nullopt, plan.table.kind};
    const std::string entry = lib_table_entry(d.library, wanted_uri(d, plan.table.kind), kTableDescription);
    // Tables found AlreadyThere or Unparsable in step 1 are only reported, never rewritten.
    if (plan.kind == TableOutcome::Kind::Added || plan.kind == TableOutcome::Kind::Created ||
        plan.kind == TableOutcome::Kind::Replaced) {
      Status written = locked_update(plan.file, [&]() -> Status {
        // A table that vanished since step 1 is created, even a personal one.
        if (!path_exists(plan.file)) {
          result.kind = TableOutcome::Kind::Created;
          return write_file_atomic(plan.file, new_lib_table(plan.table.kind, entry));
        }
        auto text = read_file_or_error(plan.file);
        if (!text) return text.error();
        auto entries = parse_lib_table(*text, plan.table.kind);
        if (!entries) {
          // A global table that stopped parsing is left untouched and reported. A project table is
          // first copied aside with its mode kept, then replaced by a table holding only this
          // library.
          if (!plan.table.create) {
            result.kind = TableOutcome::Kind::Unparsable;
            result.detail = entries.error().message();
            return success();
          }
          auto copy = keep_copy_aside(plan.file, now, existing_mode(plan.file, 0666));
          if (!copy) return copy.error();
          result.kind = TableOutcome::Kind::Replaced;
          result.detail = entries.error().message();
          result.kept_copy = *copy;
          return write_file_atomic(plan.file, new_lib_table(plan.table.kind, entry), existing_mode(plan.file, 0666));
        }
        for (const auto& e : *entries)
          if (e.name == d.library) {
            if (e.uri != wanted_uri(d, plan.table.kind))
              return Error(fmt::format("{} gained another library \"{}\" meanwhile ({})", plan.table.file.string(),
                                       d.library, e.uri));
            result.kind = TableOutcome::Kind::AlreadyThere;
            return success();
          }
        result.kind = TableOutcome::Kind::Added;
        // Only the new entry is spliced in, and the file keeps its permission bits.
        return write_file_atomic(plan.file, with_lib_table_entry(*text, entry), existing_mode(plan.file, 0666));
      });
      if (!written) return written.error().context(fmt::format("registering {} in {}", d.library, plan.table.file.string()));
    }
    outcome.tables.push_back(std::move(result));
  }
  return outcome;
}

// The symbol line and then the footprint line, the same text write_kicad_delivery adds to the
// tables.
std::vector<std::string> manual_table_lines(const KicadDestination& d) {
  return {symbol_table_line(d), lib_table_entry(d.library, d.footprint_uri(), kTableDescription)};
}

}  // namespace pw
