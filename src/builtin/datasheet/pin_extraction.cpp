/*
 * Runs the built-in pin-table extraction for one chip directory and turns its outcome into two
 * JSON files. extract_pin_table finds the datasheet path, reads its words through the given
 * PdfReader, collects every pinout and picks one using the chip's own KiCad symbol and footprint.
 * It then checks the chosen table against the symbol's pins and sets the status at the first step
 * that fails. The returned PinExtraction feeds extraction_result_json and extracted_symbol_json,
 * and write_pin_extraction writes both files. read_extracted_pins reads the pins file back in the
 * shape extracted_symbol_json writes it.
 */
#include "builtin/datasheet/pin_extraction.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/directory_listing.h"
#include "core/file_io.h"
#include "core/text.h"
#include "kicad/footprint.h"
#include "kicad/symbol_library.h"
#include "library/chip_layout.h"

namespace pw::datasheet {

namespace {

// A path with a trailing separator, such as "chips/ABC/", has an empty filename, so its parent
// "chips/ABC" is used instead and the result is "ABC" either way.
std::string mpn_of(const fs::path& chip_dir) {
  fs::path dir = chip_dir;
  if (!dir.has_filename()) dir = dir.parent_path();
  return dir.filename().string();
}

// Lists the directory's other PDFs as alternatives to suggest. The extension test ignores case, so
// ".PDF" counts, and names of four characters or fewer cannot hold a stem plus ".pdf". Sorting
// gives the hints a stable order.
std::vector<std::string> other_pdfs(const fs::path& dir, const fs::path& used) {
  std::vector<std::string> out;
  auto listing = list_directory(dir);
  if (!listing) return out;
  std::error_code ec;
  for (const auto& entry : *listing) {
    const std::string& name = entry.name;
    if (name.size() < 5 || ascii_lower(name.substr(name.size() - 4)) != ".pdf") continue;
    fs::path path = dir / name;
    // The PDF actually used is left out by file identity, not by spelling, so a relative or
    // differently written path to the same file is still skipped. The error_code overload reports
    // failures instead of throwing.
    if (fs::equivalent(path, used, ec)) continue;
    if (is_plain_file(path)) out.push_back(path.string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Gathers what the chip's own KiCad files say: the symbol's pins by number, plus the footprint's
// name and its count of distinct copper pad numbers. symbol_read is an out-parameter and is set
// only when a main symbol was found. Pins without a number are skipped, and emplace keeps the
// first name seen for a repeated number.
PinoutWanted what_the_chip_says(const fs::path& dir, const std::string& mpn, bool& symbol_read) {
  PinoutWanted wanted;
  fs::path sym = dir / chip_file::kicad_sym(mpn), mod = dir / chip_file::kicad_mod(mpn);
  if (is_plain_file(sym))
    if (auto lib = kicad::read_symbol_library(sym))
      if (const kicad::Symbol* s = kicad::main_symbol(*lib, mpn)) {
        symbol_read = true;
        for (const kicad::Pin* p : s->pins())
          if (!p->number.empty()) wanted.symbol_pins.emplace(p->number, p->name);
      }
  if (is_plain_file(mod))
    if (auto fp = kicad::read_footprint(mod)) {
      wanted.footprint_name = fp->name;
      std::vector<std::string> numbers;
      for (const auto& pad : fp->pads)
        if (pad.copper() && !pad.number.empty()) numbers.push_back(pad.number);
      // Sort plus unique counts a number shared by several pads once. For example, a split thermal
      // pad whose pads are all "9" makes {1,2,9,9,9} count as 3.
      std::sort(numbers.begin(), numbers.end());
      numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
      wanted.footprint_pins = numbers.size();
    }
  return wanted;
}

std::string pinout_place(const Pinout& p) {
  return fmt::format("page {}, column {}", p.page, p.column);
}

}  // namespace

// Status order: "failed" when there is no file or it cannot be read, "needs_better_pdf" when no
// table is chosen or the table lacks a symbol pin, and "ok" otherwise. Candidates are listed
// before any early return, so every outcome carries the alternatives.
PinExtraction extract_pin_table(const fs::path& chip_dir, const std::optional<fs::path>& pdf, const PdfReader& read) {
  PinExtraction run;
  run.mpn = mpn_of(chip_dir);
  // An absolute pdf is used as given, a relative one is taken under the chip directory, and with
  // none the chip's default PDF name is used.
  run.datasheet = pdf ? (pdf->is_absolute() ? *pdf : chip_dir / *pdf) : chip_dir / chip_file::pdf(run.mpn);
  run.candidates = other_pdfs(chip_dir, run.datasheet);
  if (!is_plain_file(run.datasheet)) {
    run.status = "failed";
    run.summary = fmt::format("no datasheet PDF at {}", run.datasheet.string());
    return run;
  }
  auto words = read(run.datasheet);
  if (!words) {
    run.status = "failed";
    run.summary = fmt::format("the datasheet cannot be read: {}", words.error().message());
    for (const auto& cause : words.error().causes()) run.summary += ": " + cause;
    return run;
  }
  run.pages = words->page_count;
  std::vector<Pinout> pinouts = find_pinouts(*words);
  run.tables_found = pinouts.size();
  // Also writes run.symbol_read, which the ok summary uses to decide whether a comparison was
  // possible.
  PinoutWanted wanted = what_the_chip_says(chip_dir, run.mpn, run.symbol_read);
  auto chosen = choose_pinout(pinouts, wanted);
  if (!chosen) {
    run.status = "needs_better_pdf";
    run.summary = fmt::format("no pin table found in {} ({} page{} read{})", run.datasheet.filename().string(),
                              words->pages.size(), words->pages.size() == 1 ? "" : "s",
                              words->truncated ? ", the rest past the reading limit" : "");
    return run;
  }
  // The chosen pinout is moved out of the local vector, which is not used again.
  run.pinout = std::move(pinouts[*chosen]);
  run.against_symbol = compare_pins(wanted.symbol_pins, run.pinout->pins);
  if (!run.against_symbol.missing.empty()) {
    run.status = "needs_better_pdf";
    run.summary = fmt::format("the pin table ({}) has no row for symbol pin{} {}", pinout_place(*run.pinout),
                              run.against_symbol.missing.size() == 1 ? "" : "s",
                              join(run.against_symbol.missing, ", "));
    return run;
  }
  run.status = "ok";
  run.summary = fmt::format("{} pins from the pin table ({}){}", run.pinout->pins.size(), pinout_place(*run.pinout),
                            run.symbol_read ? fmt::format("; every one of the symbol's {} pins is in it",
                                                          wanted.symbol_pins.size())
                                            : "; the chip has no symbol to compare with");
  return run;
}

// A try_alternate_pdf hint appears only when the status is needs_better_pdf and other PDFs exist.
// outputs names the pins file only when a pinout was chosen, which matches when
// write_pin_extraction writes that file. exit_code is 0 only for "ok".
OrderedJson extraction_result_json(const PinExtraction& run) {
  OrderedJson hints = OrderedJson::array();
  if (run.status == "needs_better_pdf" && !run.candidates.empty())
    hints.push_back({{"action", "try_alternate_pdf"}, {"reason", run.summary}, {"candidates", run.candidates}});
  OrderedJson outputs = OrderedJson::object();
  if (run.pinout) outputs["symbol_json"] = chip_file::symbol_extracted(run.mpn);
  return OrderedJson{{"schema_version", "1"},
                     {"status", run.status},
                     {"exit_code", run.status == "ok" ? 0 : 1},
                     {"mpn", run.mpn},
                     {"datasheet_used", run.datasheet.string()},
                     {"summary", run.summary},
                     {"review_required", run.status != "ok"},
                     {"hints", hints},
                     {"outputs", outputs},
                     {"extractor", "built-in"}};
}

// type and exposed_pad are written only when set. read_extracted_pins defaults them back to "" and
// false, so a round trip keeps every pin's fields.
OrderedJson extracted_symbol_json(const PinExtraction& run) {
  OrderedJson pins = OrderedJson::array();
  if (run.pinout)
    for (const auto& p : run.pinout->pins) {
      OrderedJson pin = {{"number", p.number}, {"name", p.name}};
      if (!p.type.empty()) pin["type"] = p.type;
      if (p.exposed_pad) pin["exposed_pad"] = true;
      pins.push_back(std::move(pin));
    }
  OrderedJson out = {{"schema_version", "1"},
                     {"mpn", run.mpn},
                     {"extractor", "built-in"},
                     {"datasheet", run.datasheet.string()}};
  if (run.pinout) {
    out["page"] = run.pinout->page;
    out["package_column"] = run.pinout->column;
    out["table_caption"] = run.pinout->caption;
  }
  out["pins"] = std::move(pins);
  return out;
}

// The pins file is written first; if that fails, the result file is not touched. Without a pinout,
// any earlier pins file is removed, and a removal error (including a file that was never there) is
// ignored.
Status write_pin_extraction(const fs::path& chip_dir, const PinExtraction& run) {
  fs::path pins = chip_dir / chip_file::symbol_extracted(run.mpn);
  if (run.pinout) {
    if (Status w = write_json_file(pins, extracted_symbol_json(run)); !w) return w;
  } else {
    std::error_code ec;
    fs::remove(pins, ec);
  }
  return write_json_file(chip_dir / chip_file::extraction_result(run.mpn), extraction_result_json(run));
}

// Builds a run with status "failed" and no pinout, so its result carries no outputs and no hints.
Status write_unfinished_extraction(const fs::path& chip_dir, const std::string& mpn, const fs::path& pdf) {
  PinExtraction run;
  run.mpn = mpn;
  run.status = "failed";
  run.datasheet = pdf;
  run.summary = fmt::format("the built-in extraction of {} did not finish (stopped at its time or memory limit)",
                            pdf.filename().string());
  return write_json_file(chip_dir / chip_file::extraction_result(mpn), extraction_result_json(run));
}

// Returns nullopt only when the file cannot be read or has no "pins" array. Entries without a
// string number and name are skipped rather than failing the whole read.
std::optional<std::vector<TablePin>> read_extracted_pins(const fs::path& file) {
  auto value = read_json_value(file);
  if (!value || !value->is_object()) return std::nullopt;
  const Json* pins = json_member(*value, "pins");
  if (!pins || !pins->is_array()) return std::nullopt;
  std::vector<TablePin> out;
  for (const Json& p : *pins) {
    if (!p.is_object()) continue;
    const std::string* number = json_string(p, "number");
    const std::string* name = json_string(p, "name");
    if (!number || !name) continue;
    TablePin pin{*number, *name, "", false};
    if (const std::string* type = json_string(p, "type")) pin.type = *type;
    if (const Json* ep = json_member(p, "exposed_pad"); ep && ep->is_boolean()) pin.exposed_pad = ep->get<bool>();
    out.push_back(std::move(pin));
  }
  return out;
}

}  // namespace pw::datasheet
