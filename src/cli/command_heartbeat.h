// Heartbeats sent by commands on the agent's behalf.
#pragma once

#include <string>

#include "cli/command_tree.h"

namespace pw::cli {

// The full heartbeat for this MPN and stage, with this process's bridge,
// programs and library. Callers other than `heartbeat` ignore the result.
Status send_heartbeat(CommandContext& ctx, const std::string& mpn, const std::string& stage);

}  // namespace pw::cli
