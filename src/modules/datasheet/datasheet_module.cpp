// The datasheet module's side of builtin/datasheet/pdf_words.h: poppler reads
// the PDF and hands over each page's words with their boxes. Nothing in the
// file is run; poppler's own complaints about a damaged file are kept off the
// agent's output.
#include <sys/stat.h>

#include <memory>

#include <fmt/format.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "builtin/datasheet/pdf_words.h"

namespace pw::datasheet {

namespace {

// Discards poppler's error text, which keeps complaints about damaged PDFs off the output.
void ignore_poppler_message(const std::string&, void*) {}

std::string utf8_of(const poppler::ustring& text) {
  poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

// stat checks the size before poppler parses anything, so an oversized file is refused unread;
// locked documents are refused too. page_count keeps the document's full count even when max_pages
// or max_words stops reading early and sets truncated.
Result<PdfWords> module_read_pdf_words(const std::filesystem::path& pdf, const PdfLimits& limits) {
  // Installed on every call, before any loading.
  poppler::set_debug_error_function(&ignore_poppler_message, nullptr);
  struct stat st {};
  if (::stat(pdf.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Error(fmt::format("{} is not a file", pdf.string()));
  if (static_cast<std::uintmax_t>(st.st_size) > limits.max_file_bytes)
    return Error(fmt::format("{} is {} MiB, more than the {} MiB a datasheet may be", pdf.string(),
                             st.st_size >> 20, limits.max_file_bytes >> 20));
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.string()));
  if (!doc) return Error(fmt::format("{} cannot be opened as a PDF", pdf.string()));
  if (doc->is_locked()) return Error(fmt::format("{} is password-protected", pdf.string()));
  PdfWords out;
  int pages = doc->pages();
  // A negative page count is stored as 0.
  out.page_count = pages > 0 ? static_cast<std::uint32_t>(pages) : 0;
  std::size_t words = 0;
  for (int i = 0; i < pages; ++i) {
    if (out.pages.size() >= limits.max_pages || words >= limits.max_words) {
      out.truncated = true;
      break;
    }
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    PdfPage read;
    // A page poppler cannot create is still pushed, empty and with zero size, so page indices stay
    // aligned.
    if (page) {
      poppler::rectf box = page->page_rect();
      read.width = box.width();
      read.height = box.height();
      for (const poppler::text_box& word : page->text_list()) {
        // The word limit counts across all pages. Example: with max_words 10 and pages of 6 words,
        // page 1 keeps 6, page 2 keeps 4 and is still pushed, then page 3 is never read.
        if (++words > limits.max_words) {
          out.truncated = true;
          break;
        }
        poppler::rectf b = word.bbox();
        read.words.push_back({utf8_of(word.text()), b.left(), b.top(), b.right(), b.bottom()});
      }
    }
    out.pages.push_back(std::move(read));
  }
  return out;
}

}  // namespace

}  // namespace pw::datasheet

// Exported C entry that returns a table built once as a function-local static, with read_pdf_words
// pointing at the reader above.
extern "C" __attribute__((visibility("default"))) const pw::datasheet::DatasheetFunctions* partwell_datasheet_functions() {
  static const pw::datasheet::DatasheetFunctions functions = [] {
    pw::datasheet::DatasheetFunctions f;
    f.read_pdf_words = &pw::datasheet::module_read_pdf_words;
    return f;
  }();
  return &functions;
}
