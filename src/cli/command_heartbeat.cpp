/*
 * Sends one heartbeat for a chip and stage, building a fresh bridge client from the environment on
 * each call, with the system process runner and the library root.
 */
#include "cli/command_heartbeat.h"

#include "core/clock.h"
#include "heartbeat/emit_heartbeat.h"
#include "library/library_root.h"

namespace pw::cli {

Status send_heartbeat(CommandContext& ctx, const std::string& mpn, const std::string& stage) {
  BridgeClient bridge = BridgeClient::from_environment(ctx.out, ctx.err);
  HeartbeatContext hb{ctx.out, bridge, system_process_runner(), library_root()};
  return emit_heartbeat(hb, mpn, stage, unix_now_seconds());
}

}  // namespace pw::cli
