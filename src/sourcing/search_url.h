// The page where each ladder step's search for an MPN starts.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "sourcing/source.h"

namespace pw {

// The step's search URL for the MPN. Fails for the manufacturer step when no
// manufacturer is recognised from the MPN, and for the wiki, which is asked
// through its own interface rather than a search page.
Result<std::string> step_search_url(Source step, std::string_view mpn);

}  // namespace pw
