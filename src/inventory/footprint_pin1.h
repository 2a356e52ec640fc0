#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pw {

// Where pad "1" sits relative to the centre of all pads of a KiCad footprint
// ("NW", "NE", "SW", "SE"; y grows downward), or nullopt when it cannot be
// told (no pad 1, or pad 1 on a centre line).
std::optional<std::string> fp_pin1_corner(std::string_view kicad_mod_text);

}  // namespace pw
