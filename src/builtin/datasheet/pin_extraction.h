// The built-in stand-in of the sibling datasheet extractor: the pin table of
// the chip's datasheet, read in-process, written as the two files the
// validation loop and the cross-check read — `<MPN>-extraction.result.json`
// (status ok / needs_better_pdf / failed, the datasheet used, a summary and
// the other PDFs to try) and `<MPN>-symbol.extracted.json` (the pins found).
// It reads the table only: no footprint, no package drawing, no model.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "builtin/datasheet/pin_comparison.h"
#include "builtin/datasheet/pdf_words.h"
#include "core/json_text.h"

namespace pw::datasheet {

namespace fs = std::filesystem;

using PdfReader = std::function<Result<PdfWords>(const fs::path& pdf)>;

struct PinExtraction {
  std::string mpn;
  std::string status;  // ok, needs_better_pdf, failed
  std::string summary;
  fs::path datasheet;  // the PDF read
  std::uint32_t pages = 0;
  std::optional<Pinout> pinout;      // the chosen table column
  std::size_t tables_found = 0;      // pinouts seen, all packages
  PinComparison against_symbol;      // empty when the chip has no symbol
  bool symbol_read = false;
  std::vector<std::string> candidates;  // the chip's other PDFs
};

// Reads the datasheet (`pdf`, else <dir>/<MPN>.pdf) and picks the pin table
// of the chip's package. `ok` only when a table was found and it has every
// pin of the chip's symbol.
PinExtraction extract_pin_table(const fs::path& chip_dir, const std::optional<fs::path>& pdf,
                                const PdfReader& read = [](const fs::path& p) { return read_pdf_words(p); });

OrderedJson extraction_result_json(const PinExtraction& run);
OrderedJson extracted_symbol_json(const PinExtraction& run);

// Writes both files (the pins file only when a table was found; a stale one
// is removed otherwise).
Status write_pin_extraction(const fs::path& chip_dir, const PinExtraction& run);

// The result a run leaves when it never gets to write its own — killed at
// its time or memory bound by a hostile file: written before the PDF is read.
Status write_unfinished_extraction(const fs::path& chip_dir, const std::string& mpn, const fs::path& pdf);

// The pins of <MPN>-symbol.extracted.json, as the cross-check reads them.
std::optional<std::vector<TablePin>> read_extracted_pins(const fs::path& file);

}  // namespace pw::datasheet
