/*
 * Asks each probe once and sorts what it finds into errors and warnings. The only error is an
 * unreachable dashboard; warnings cover a missing or stale heartbeat and a session that is not
 * open or could not be queried. OK lines print as each check runs. Errors and warnings are
 * collected and printed afterwards, each block after a blank line. Repair hints follow from the
 * same answers, and only errors make the returned Status fail.
 */
#include "hints/selfcheck.h"

#include <string>
#include <vector>

#include "core/runtime_settings.h"
#include "core/shell_word.h"
#include "hints/heartbeat_hint.h"

namespace pw {

Status run_selfcheck(Reporter& out, const SelfcheckProbes& probes, std::uint16_t port, std::uint64_t now) {
  std::vector<std::string> errors, warnings;

  // A failed ensure is printed directly and never enters `warnings`. It neither suppresses the
  // "all checks passed" hint nor fails the check; reachability is judged next on its own.
  if (auto ensured = probes.ensure_dashboard(); !ensured) out.warn("dashboard_ensure: {}", ensured.error());

  // Each probe is asked once: the dashboard probe makes the server walk the
  // whole library, and the hints must describe what the checks saw. The
  // session is asked where its line goes: a session found only by a rescan
  // says so, and that line belongs just before the session's own.
  const bool reachable = probes.dashboard_reachable();
  const std::optional<Heartbeat> beat = probes.last_heartbeat();

  if (reachable)
    out.ok("dashboard reachable at {}", loopback_url(port, "/"));
  else
    errors.push_back(fmt::format("dashboard NOT reachable at {}", loopback_url(port, "/")));

  if (!beat) {
    warnings.push_back("no heartbeat on file — the dashboard hasn't seen any activity from this session");
  } else if (std::uint64_t age = heartbeat_age_seconds(*beat, now); heartbeat_is_stale(age)) {
    warnings.push_back(fmt::format("heartbeat is {}s old (stale-after = {}s) — last was {} → {}", age,
                                   kHeartbeatStaleAfterSeconds, beat->mpn, beat->stage));
  } else {
    out.ok("heartbeat {}s old — {} → {}", age, beat->mpn, beat->stage);
  }

  const PupSessionState session = probes.main_session();
  switch (session) {
    case PupSessionState::Open:
      out.ok("pup session 'ruvo-partwell' is open");
      break;
    // An unknown session counts as a warning but has no repair hint below; only NotOpen gets one.
    case PupSessionState::Unknown:
      warnings.push_back("could not query ruvo-desktop browser_list_windows");
      break;
    case PupSessionState::NotOpen:
      warnings.push_back("pup session 'ruvo-partwell' is NOT open — fetches need this exact sessionId");
      break;
  }

  if (!errors.empty()) {
    out.blank();
    for (const auto& e : errors) out.line("ERROR: {}", e);
  }
  if (!warnings.empty()) {
    out.blank();
    for (const auto& w : warnings) out.warn("{}", w);
  }
  out.blank();

  // Both lists must be empty for the all-clear. A single warning, such as a stale heartbeat,
  // switches to the repair hints.
  if (errors.empty() && warnings.empty()) {
    out.hint(
        "all checks passed — continue with your fetch. Heartbeat each stage transition with `ruvo-partwell "
        "heartbeat <MPN> \"<stage>\"` before any pup action.");
  } else {
    if (!reachable)
      out.hint(
          "start the dashboard FIRST: `ruvo-partwell app` (Vantio tab) or `ruvo-partwell serve` (HTTP only) — every "
          "other rule depends on the dashboard being up.");
    if (!beat)
      out.hint("send your first heartbeat: `ruvo-partwell heartbeat <MPN> \"starting fetch\"`");
    else if (heartbeat_is_stale(heartbeat_age_seconds(*beat, now)))
      out.hint("heartbeat is stale — refresh with `ruvo-partwell heartbeat {} \"<current stage>\"`", shell_word(beat->mpn));
    if (session == PupSessionState::NotOpen)
      out.hint(
          "open the pup window before fetching: navigate to the vendor URL with `sessionId:\"ruvo-partwell\", "
          "profile:\"ruvo-partwell\"`");
  }

  // Only the dashboard check adds errors, so the count is 0 or 1. An unreachable dashboard gives
  // "selfcheck failed with 1 error(s)"; warnings alone still return success.
  if (!errors.empty()) return Error(fmt::format("selfcheck failed with {} error(s)", errors.size()));
  return success();
}

}  // namespace pw
