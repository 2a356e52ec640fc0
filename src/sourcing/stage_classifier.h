// Turns the free text of a heartbeat stage ("captcha on mouser", "snapmagic
// ok — got STEP") into a ledger entry, so the agent's progress reports fill
// the ledger without a separate command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sourcing/source.h"

namespace pw {

struct StageVerdict {
  Source source;
  std::string outcome;

  bool operator==(const StageVerdict&) const = default;
};

// The ladder step a free text names by one of its words ("SnapEDA",
// "Ultra Librarian", "manufacturer site", "vendor CDN", …; any letter case),
// a maker's word first; nullopt when it names none, and never the wiki.
std::optional<Source> source_named_in(std::string_view text);

// Nothing when the text names no source, or when it only announces an
// attempt in progress ("trying …", "probing …"). Never yields the wiki step.
std::optional<StageVerdict> classify_stage(std::string_view stage);

// The verdict on a stage reported for one chip. The chip's own name says
// nothing about an outcome (an LM404… is no "404"), so every occurrence of
// the MPN, in any letter case, is taken out of the text first.
std::optional<StageVerdict> classify_stage_for(std::string_view stage, std::string_view mpn);

}  // namespace pw
