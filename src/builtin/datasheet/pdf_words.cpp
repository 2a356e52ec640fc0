/*
 * Looks up the datasheet module's entry function, checks the table it returns against this build's
 * own layout, and only then forwards the read to it. Each read repeats the lookup through
 * loadable_module_symbol.
 */
#include "builtin/datasheet/pdf_words.h"

#include "core/loadable_module.h"

namespace pw::datasheet {

namespace {

Result<const DatasheetFunctions*> datasheet_functions() {
  auto entry = loadable_module_symbol(kDatasheetModuleFile, kDatasheetEntrySymbol);
  if (!entry) return entry.error().context("the built-in datasheet reader could not be loaded");
  using Entry = const DatasheetFunctions* (*)();
  // The entry symbol is a function that returns the table, not the table itself.
  const DatasheetFunctions* f = reinterpret_cast<Entry>(*entry)();
  DatasheetFunctions expected;
  // A default-built table carries this build's ABI number and struct sizes. Any difference means
  // the module's types are shaped otherwise, so it is refused rather than called.
  if (!f || f->abi != expected.abi || f->word_size != expected.word_size || f->page_size != expected.page_size ||
      f->words_size != expected.words_size || f->limits_size != expected.limits_size ||
      f->error_size != expected.error_size || !f->read_pdf_words)
    return Error("the built-in datasheet reader could not be loaded")
        .caused_by(std::string(kDatasheetModuleFile) + " was built from other sources than this program");
  return f;
}

}  // namespace

Result<PdfWords> read_pdf_words(const std::filesystem::path& pdf, const PdfLimits& limits) {
  auto functions = datasheet_functions();
  if (!functions) return functions.error();
  return (*functions)->read_pdf_words(pdf, limits);
}

}  // namespace pw::datasheet
