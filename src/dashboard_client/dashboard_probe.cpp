/*
 * Checks whether the dashboard answers by running a curl request, through the given process
 * runner, against its local library API with a 2-second limit; only a curl run that exits
 * successfully counts.
 */
#include "dashboard_client/dashboard_probe.h"

#include "core/runtime_settings.h"
#include "tools/curl_commands.h"

namespace pw {

std::string dashboard_probe_url() { return dashboard_local_base() + "/api/library"; }

bool dashboard_reachable(const ProcessRunner& runner) {
  auto probe = runner(tools::curl_probe(dashboard_probe_url(), 2));
  return probe && probe->success();
}

bool dashboard_reachable() { return dashboard_reachable(system_process_runner()); }

}  // namespace pw
