// The ladder step a fetch command is pointed at with --source. The wiki is
// not among them: it is asked through its own command.
#pragma once

#include <optional>
#include <string_view>

#include "sourcing/source.h"

namespace pw {

// manufacturer/mfr, snapmagic/snapeda, mouser, digikey, arrow,
// cse_ul/cse/ul/ultralibrarian, lcsc — in any ASCII letter case.
std::optional<Source> fetch_step_from_slug(std::string_view slug);

}  // namespace pw
