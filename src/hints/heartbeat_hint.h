// What to do next, judged from the last heartbeat: the agent that lost the
// thread mid-batch runs `hint` and gets the next command.
#pragma once

#include <cstdint>
#include <optional>

#include "core/reporter.h"
#include "heartbeat/heartbeat_record.h"

namespace pw {

// The `hint` command's lines for the last heartbeat (none yet, stale, a stage
// with its own rule, or any other stage), its age taken at `now`.
void print_heartbeat_hints(Reporter& out, const std::optional<Heartbeat>& last, std::uint64_t now);

}  // namespace pw
