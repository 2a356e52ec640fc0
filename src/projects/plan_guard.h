// The plan guard: browser work on a chip may start only when the user has seen
// it planned (it is in the active project) and the dashboard is up to show the
// work as it happens. A refusal is the guarded command's error; nothing of the
// command has run yet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "projects/project_store.h"

namespace pw {

// The decision on an already loaded store. `dashboard_reachable` is asked only
// once the MPN is in the active plan; `port` is the one named in the refusal.
Status require_planned(const ProjectStore& store, const std::string& mpn, std::uint16_t port,
                       const std::function<bool()>& dashboard_reachable);

// The guard as the commands run it: this installation's store, and the
// dashboard probe every command uses (dashboard_client/dashboard_probe.h).
Status require_planned(const std::string& mpn);

}  // namespace pw
