// The rails a fetch runs on — the dashboard answering, a fresh heartbeat, the
// pup session open — checked in one go, with a repair hint for each one that
// is off. Only a dashboard that does not answer fails the check; the rest are
// warnings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/error.h"
#include "core/reporter.h"
#include "heartbeat/heartbeat_record.h"
#include "desktop_bridge/pup_session_state.h"

namespace pw {

// The state selfcheck looks at, each asked once; the repair hints follow
// from the same answers.
struct SelfcheckProbes {
  std::function<Status()> ensure_dashboard;  // bring it up (not forced) first
  std::function<bool()> dashboard_reachable;
  std::function<std::optional<Heartbeat>()> last_heartbeat;
  std::function<PupSessionState()> main_session;  // the session fetches drive
};

// Prints the checks and hints; fails with "selfcheck failed with N error(s)".
Status run_selfcheck(Reporter& out, const SelfcheckProbes& probes, std::uint16_t port, std::uint64_t now);

}  // namespace pw
