// Progress phases derived from stage texts. Remembering the last phase per
// MPN lets a heartbeat notice when the agent skipped steps (claiming
// "imported" right after "probing" usually means no file landed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pw {

// 0 queued, 1 probing, 2 found, 3 downloading, 4 pulling, 5 importing,
// 6 imported; nullopt when the stage names no phase.
std::optional<unsigned> progress_phase(std::string_view stage);

// The phase's name; "?" for a number out of range.
std::string_view phase_name(unsigned phase);

}  // namespace pw
