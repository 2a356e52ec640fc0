/*
 * Loads real KiCad library files from the fixed system paths in the header and hands tests a
 * single symbol or footprint as a file text. corpus_symbol reads the whole library, lets
 * kicad::outline_sexpr locate its top-level items, and cuts out the first symbol whose name
 * matches. Any failure to read or parse the file throws std::runtime_error.
 */
#include "support/kicad_corpus.h"

#include <stdexcept>

#include "core/file_io.h"
#include "kicad/sexpr_text.h"

namespace pw::test {

namespace {

std::string text_of(const std::filesystem::path& file) {
  // read_file returns an empty optional on failure; this turns that into an exception naming the
  // path.
  auto text = read_file(file);
  if (!text) throw std::runtime_error("cannot read " + file.string());
  return *text;
}

}  // namespace

std::string corpus_symbol(const std::string& library, const std::string& name) {
  const std::string text = text_of(kKicadSymbols / (library + ".kicad_sym"));
  auto outline = kicad::outline_sexpr(text);
  if (!outline) throw std::runtime_error("cannot read " + library + ": " + outline.error().message());
  // Each item's begin and end are offsets into text, so the substr copies the symbol form
  // verbatim. The first match wins, and it is wrapped in a fresh library header so it reads as a
  // library of its own.
  for (const auto& item : outline->items)
    if (item.head == "symbol" && item.name == name)
      return "(kicad_symbol_lib (version 20220914) (generator test)\n  " +
             text.substr(item.begin, item.end - item.begin) + "\n)\n";
  throw std::runtime_error("no symbol " + name + " in " + library);
}

std::string corpus_footprint(const std::string& library, const std::string& name) {
  // The footprint lives at <library>.pretty/<name>.kicad_mod and is returned unchanged; an
  // unreadable file throws.
  return text_of(kKicadFootprints / (library + ".pretty") / (name + ".kicad_mod"));
}

}  // namespace pw::test
