// The state-to-hint table: after its work, a verb names the next command so
// the agent never has to remember it.
#pragma once

#include <optional>
#include <string>

#include "core/reporter.h"

namespace pw {

// Prints the two HINT lines of the rule for `key` ("listed", "status",
// "pulled", "fetched", "imported", "login"). Rules that need an MPN print
// nothing without one; an unknown key prints nothing.
void print_hints(Reporter& out, const std::string& key, const std::optional<std::string>& mpn);

}  // namespace pw
