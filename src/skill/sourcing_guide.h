// The sourcing guide the dashboard's sources view shows: for each of the
// three things a chip needs (what it is, its datasheet, its CAD bundle), the
// rule to follow and the places to try, in priority order, each with the
// command to run or the playbook to read.
#pragma once

#include "core/json_text.h"

namespace pw {

// {"concerns": [{concern, what, rule, steps: [{tier, name, detail, cmd?, skill?}]}]}
OrderedJson sourcing_guide();

}  // namespace pw
