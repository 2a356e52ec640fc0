// The KiCad arc, unit and number paths as far as the drawings: any text that
// reads as a symbol library or footprint is rendered; the model must hold
// only finite points and a bounded unit count.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <string_view>

#include "builtin/render/footprint_svg.h"
#include "builtin/render/symbol_svg.h"
#include "kicad/footprint.h"
#include "kicad/symbol_library.h"

namespace {

void check_points(const std::vector<pw::kicad::Point>& points) {
  for (const auto& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto lib = pw::kicad::parse_symbol_library(text)) {
    for (const auto& symbol : lib->symbols) {
      if (symbol.unit_count() > pw::kicad::kMaxSymbolUnits) std::abort();
      for (const auto& unit : symbol.units)
        for (const auto& g : unit.graphics) check_points(g.points);
      (void)pw::render::render_symbol_svg(symbol);
    }
  }
  if (auto fp = pw::kicad::parse_footprint(text)) {
    for (const auto& g : fp->graphics) check_points(g.points);
    (void)pw::render::render_footprint_svg(*fp);
  }
  return 0;
}
