/*
 * Decides whether a guarded command may go on with an MPN. The store-taking overload checks, in
 * order, for an active plan, for the MPN in that plan and for a reachable dashboard, and returns
 * the first refusal. The one-argument overload loads the store from disk and supplies the port and
 * the probe.
 */
#include "projects/plan_guard.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/runtime_settings.h"
#include "core/shell_word.h"
#include "dashboard_client/dashboard_probe.h"

namespace pw {

Status require_planned(const ProjectStore& store, const std::string& mpn, std::uint16_t port,
                       const std::function<bool()>& dashboard_reachable) {
  if (!store.active)
    return Error(fmt::format(
        "REFUSED: no active plan — the user must see the queue before any scraping.\n"
        "  HINT: ruvo-partwell plan {} [more MPNs...]   then source.",
        shell_word(mpn)));
  auto planned = store.mpns(*store.active);
  // An active name with no matching project gives an empty list, so the MPN is refused here as
  // well.
  if (std::find(planned.begin(), planned.end(), mpn) == planned.end())
    return Error(fmt::format(
        "REFUSED: {0} is not in the active plan '{1}'. Don't scrape chips the user never saw planned.\n"
        "  HINT: ruvo-partwell plan {2} --name {3}",
        mpn, *store.active, shell_word(mpn), shell_word(*store.active)));
  if (!dashboard_reachable())
    return Error(fmt::format(
        "REFUSED: the dashboard isn't reachable on :{}, so the user would get no working-status insight.\n"
        "  HINT: ruvo-partwell serve   (then retry) — the dashboard is the user's home base.",
        port));
  return success();
}

Status require_planned(const std::string& mpn) {
  const std::uint16_t port = dashboard_port();
  // A missing or unreadable projects file loads as an empty store, so it is refused as having no
  // active plan.
  return require_planned(load_projects(projects_file()), mpn, port, [] { return dashboard_reachable(); });
}

}  // namespace pw
