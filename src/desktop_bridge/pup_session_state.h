// Whether a pup window is open under a session id. The desktop's window list
// can lag behind a window that reconnected, so a session missing from it is
// looked for once more with a rescan before it counts as closed.
#pragma once

#include <string>

#include "core/reporter.h"
#include "desktop_bridge/bridge_client.h"

namespace pw {

enum class PupSessionState { Open, NotOpen, Unknown };

// Unknown when ruvo-desktop cannot be run or its rescan answers something
// that is not JSON. A session found only by the rescan is reported on `out`.
PupSessionState pup_session_state(BridgeClient& bridge, Reporter& out, const std::string& session);

}  // namespace pw
