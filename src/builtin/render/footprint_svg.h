// The card picture of a footprint: copper pads by layer with their drills,
// silkscreen, fabrication outline and courtyard, pad 1 marked, and a
// millimetre scale bar.
#pragma once

#include <string>

#include "core/error.h"
#include "kicad/footprint.h"

namespace pw::render {

// Fails when the footprint has nothing to draw.
Result<std::string> render_footprint_svg(const kicad::Footprint& footprint);

}  // namespace pw::render
