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

// Runs `pdfinfo` and `pdftotext`; a tool that is missing or answers badly
// leaves the fact at its "unknown" value.
PdfFacts pdf_page_and_pinout(const std::filesystem::path& pdf, const ProcessRunner& run = system_process_runner());

// The "Pages:" line of pdfinfo output, 0 when absent or unparsable.
std::uint32_t pages_from_pdfinfo(std::string_view output);
// Whether extracted text reads like it holds a pin table.
bool text_has_pinout(std::string_view text);

}  // namespace pw
