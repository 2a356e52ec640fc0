// The words of a PDF with their boxes, page by page: all the built-in
// datasheet check reads from a datasheet. Poppler, with its thirty shared
// libraries, lives in a module of its own (`libpartwell-datasheet.so`) that
// is loaded the first time a datasheet is read, so no other command pays for
// loading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw::datasheet {

// One word; the box in points, x to the right and y down from the page's top.
struct PdfWord {
  std::string text;  // UTF-8
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PdfPage {
  double width = 0, height = 0;
  std::vector<PdfWord> words;
};

struct PdfWords {
  std::uint32_t page_count = 0;  // pages in the file, read or not
  std::vector<PdfPage> pages;    // the pages read, from the first
  bool truncated = false;        // a limit stopped the reading early
};

// What one datasheet may cost. A pin table sits in the first pages of any
// datasheet; a file past these is read only as far as they allow.
struct PdfLimits {
  std::uintmax_t max_file_bytes = 256u << 20;
  std::uint32_t max_pages = 400;
  std::size_t max_words = 3'000'000;
};

// Raised whenever the table or the types it passes change shape.
inline constexpr int kDatasheetAbi = 1;

struct DatasheetFunctions {
  int abi = kDatasheetAbi;
  // A module built from other sources than this program is refused.
  std::size_t word_size = sizeof(PdfWord);
  std::size_t page_size = sizeof(PdfPage);
  std::size_t words_size = sizeof(PdfWords);
  std::size_t limits_size = sizeof(PdfLimits);
  std::size_t error_size = sizeof(Error);
  Result<PdfWords> (*read_pdf_words)(const std::filesystem::path& pdf, const PdfLimits& limits) = nullptr;
};

inline constexpr const char* kDatasheetModuleFile = "libpartwell-datasheet.so";
inline constexpr const char* kDatasheetEntrySymbol = "partwell_datasheet_functions";

// Reads the PDF through the module (loaded on first use). A file poppler
// cannot open, a locked one, or a missing module is an error, never a crash.
Result<PdfWords> read_pdf_words(const std::filesystem::path& pdf, const PdfLimits& limits = {});

}  // namespace pw::datasheet
