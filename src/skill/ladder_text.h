// The sourcing ladder as the agent reads it: one line of guidance per step,
// printed by `sources` before the agent falls back from one source to the
// next.
#pragma once

#include <string>
#include <vector>

#include "sourcing/source.h"

namespace pw {

struct LadderRow {
  Source step;
  std::string description;  // the step's web site, " — ", then the guidance
};

// The eight steps in ladder order.
std::vector<LadderRow> ladder_rows();

}  // namespace pw
