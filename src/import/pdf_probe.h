// What poppler's tools say about a PDF: its page count and whether its text
// holds a pin table. A genuine chip datasheet has many pages and a pinout; a
// CDN cover or denial page saved as .pdf has one or two and none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/process_runner.h"

namespace pw {

struct PdfFacts {
  std::uint32_t pages = 0;  // 0 when unknown
  bool has_pinout = false;
};

// Each runs one of poppler's tools (`pdfinfo`, `pdftotext`), so a caller
// that has its answer from the page count never extracts the text; a tool
// that is missing or answers badly leaves the fact at its "unknown" value.
std::uint32_t pdf_page_count(const std::filesystem::path& pdf, const ProcessRunner& run = system_process_runner());
bool pdf_has_pinout(const std::filesystem::path& pdf, const ProcessRunner& run = system_process_runner());

// The "Pages:" line of pdfinfo output, 0 when absent or unparsable.
std::uint32_t pages_from_pdfinfo(std::string_view output);
// Whether extracted text reads like it holds a pin table.
bool text_has_pinout(std::string_view text);

}  // namespace pw
