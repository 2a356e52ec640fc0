// How a pin's name in a symbol is compared with its name in a datasheet.
// Inversion is spelt many ways (`~{RESET}`, `RESET#`, `/RESET`, `nRESET`, a
// drawn overline the text does not carry), supply rails have several common
// names, and a KiCad op-amp input is named only by its sign; none of that is
// a disagreement. Two names that say different things are.
#pragma once

#include <string>
#include <string_view>

namespace pw::datasheet {

// The name with inversion marks, markup, spaces and case taken away, and the
// typographic minus signs read as "-": "~{RESET}" and "nReset" give "RESET".
std::string pin_name_key(std::string_view name);

// Whether the two names can be the same pin's (either side unnamed agrees).
bool pin_names_agree(std::string_view symbol_name, std::string_view datasheet_name);

// NC, DNC, N/C: a pin the datasheet says is not connected.
bool is_no_connect_name(std::string_view name);

// EP, PAD, THERMAL PAD, EXPOSED PAD, PowerPAD: the package's exposed pad.
bool is_exposed_pad_name(std::string_view name);

}  // namespace pw::datasheet
