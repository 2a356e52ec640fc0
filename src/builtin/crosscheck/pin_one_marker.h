// Where a footprint says its pin 1 is: a small silkscreen dot or arrow, else
// the chamfered corner of the fabrication outline.
#pragma once

#include <optional>
#include <string>

#include "kicad/footprint.h"

namespace pw::crosscheck {

struct PinOneMarker {
  kicad::Point at;
  std::string kind;  // "silkscreen dot", "silkscreen arrow", "fabrication chamfer"
};

std::optional<PinOneMarker> find_pin_one_marker(const kicad::Footprint& footprint);

}  // namespace pw::crosscheck
