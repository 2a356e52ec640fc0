// Which manufacturer makes a part, guessed from the MPN's prefix (one table,
// first matching prefix wins), the search page on that manufacturer's site
// where the agent starts, and the short name a card shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pw {

struct DetectedManufacturer {
  std::string url;   // the manufacturer's search (or product) page for the MPN
  std::string name;  // display name, e.g. "Texas Instruments"

  bool operator==(const DetectedManufacturer&) const = default;
};

// Nothing when no known prefix matches; callers word their own message.
std::optional<DetectedManufacturer> detect_manufacturer(std::string_view mpn);

// "TI", "ST", "Bosch", …: the maker a card names for a chip whose record
// names none; nothing when no known prefix matches.
std::optional<std::string_view> maker_short_name(std::string_view mpn);

}  // namespace pw
