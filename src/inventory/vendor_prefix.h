#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pw {

// The short vendor name the dashboard shows for an MPN whose record names no
// manufacturer, from its prefix; nullopt when no prefix matches.
std::optional<std::string> vendor_from_prefix(std::string_view mpn);

}  // namespace pw
