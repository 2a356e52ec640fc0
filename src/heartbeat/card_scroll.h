#pragma once

#include <string>

namespace pw {

// A self-invoking JavaScript expression that scrolls the chip's card into
// view on the dashboard page and outlines it briefly (or, without a card,
// the activity banner, or the top of the page).
std::string card_scroll_expression(const std::string& mpn);

}  // namespace pw
