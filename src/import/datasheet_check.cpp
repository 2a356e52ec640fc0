#include "import/datasheet_check.h"

#include <fmt/format.h>

namespace pw {

Result<PdfFacts> datasheet_is_real(const std::filesystem::path& pdf) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(pdf, ec)) return Error("no datasheet PDF present");
  PdfFacts facts = pdf_page_and_pinout(pdf);
  if (facts.pages <= 2)
    return Error(fmt::format("datasheet is only {} page(s) — a CDN cover/denial page, not the real datasheet",
                             facts.pages));
  if (!facts.has_pinout)
    return Error(fmt::format(
        "datasheet ({} pages) has no detectable pinout/pin-table — pinmine can't extract a symbol from it",
        facts.pages));
  return facts;
}

}  // namespace pw
