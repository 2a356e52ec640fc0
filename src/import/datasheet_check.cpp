#include "import/datasheet_check.h"

#include <fmt/format.h>

#include "core/file_io.h"

namespace pw {

Result<PdfFacts> datasheet_is_real(const std::filesystem::path& pdf, const ProcessRunner& run) {
  if (!is_plain_file(pdf)) return Error("no datasheet PDF present");
  PdfFacts facts;
  facts.pages = pdf_page_count(pdf, run);
  // A cover page is refused on its count: its text is not extracted.
  if (facts.pages <= 2)
    return Error(fmt::format("datasheet is only {} page(s) — a CDN cover/denial page, not the real datasheet",
                             facts.pages));
  facts.has_pinout = pdf_has_pinout(pdf, run);
  if (!facts.has_pinout)
    return Error(fmt::format(
        "datasheet ({} pages) has no detectable pinout/pin-table — pinmine can't extract a symbol from it",
        facts.pages));
  return facts;
}

}  // namespace pw
