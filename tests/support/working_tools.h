// Stand-ins of the sibling tools that extract, cross-check and draw a chip
// without trouble, for tests that need an import to end validated.
#pragma once

#include <string>

#include "support/sandbox.h"

namespace pw::test {

// `tally_status` is what the cross-check reports ("golden", "unrecoverable", ...).
void install_working_tools(const Sandbox& sb, const std::string& tally_status = "golden");

}  // namespace pw::test
