// The sweep for datasheets that are not PDFs at all: vendors often answer a
// scripted download with an HTML page that still gets saved as <MPN>.pdf.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw {

struct BogusPdf {
  std::string mpn;
  std::uint64_t size = 0;
  std::string preview;  // first bytes, anything outside 32..126 shown as "·"
};

struct PdfSweep {
  std::size_t real = 0;
  std::size_t present = 0;
  std::size_t without_pdf = 0;
  std::vector<BogusPdf> bogus;
};

// Looks at <MPN>/<MPN>.pdf of every chip (or only `only`). With `repair`,
// each bogus file is deleted when found and an html_masquerade entry is
// recorded against the source that delivered it.
Result<PdfSweep> sweep_pdfs(const std::filesystem::path& root, const std::optional<std::string>& only, bool repair,
                            std::uint64_t now);

// The first `max_chars` characters of a preview.
std::string preview_prefix(const std::string& preview, std::size_t max_chars);

}  // namespace pw
