// The card picture of a schematic symbol: every unit's body and pins, pin
// numbers and names, pin 1 marked so the user can tell where the part starts.
#pragma once

#include <string>

#include "core/error.h"
#include "kicad/symbol_library.h"

namespace pw::render {

// SVG text of the symbol, units side by side. Fails when there is nothing to
// draw (no body graphics and no visible pins).
Result<std::string> render_symbol_svg(const kicad::Symbol& symbol);

}  // namespace pw::render
