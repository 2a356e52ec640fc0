// The KiCad reader: any text through the S-expression parser and the symbol
// and footprint models built on it (library files come from vendors).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kicad/footprint.h"
#include "kicad/sexpr.h"
#include "kicad/symbol_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pw::kicad::parse_sexpr(text);
  (void)pw::kicad::parse_symbol_library(text);
  (void)pw::kicad::parse_footprint(text);
  return 0;
}
