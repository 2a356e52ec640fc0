/*
 * Picks the `hint` command's lines from the last heartbeat. There are four cases: no heartbeat
 * yet, a stale one, a stage that matches a rule of the hint table, or any other stage. A matching
 * stage is handed to print_hints with the heartbeat's MPN; every other case prints generic lines
 * from here.
 */
#include "hints/heartbeat_hint.h"

#include <array>
#include <string_view>

#include "core/shell_word.h"
#include "hints/next_step_hints.h"

namespace pw {

namespace {

// Stages named exactly like a rule of the hint table get that rule.
constexpr std::array<std::string_view, 6> kRuleStages = {"pulled", "listed", "status", "fetched", "imported", "login"};

// The match is exact and case-sensitive, so "Imported" gets the generic hints. kRuleStages must
// stay in step with the keys print_hints handles, or a listed stage would print nothing.
bool has_rule(const std::string& stage) {
  for (auto rule : kRuleStages)
    if (stage == rule) return true;
  return false;
}

}  // namespace

void print_heartbeat_hints(Reporter& out, const std::optional<Heartbeat>& last, std::uint64_t now) {
  if (!last) {
    out.hint("no heartbeat yet — kick off with `ruvo-partwell heartbeat <MPN> \"starting fetch\"`");
    out.hint("then `ruvo-partwell selfcheck` to verify dashboard + pup session.");
    return;
  }
  const std::uint64_t age = heartbeat_age_seconds(*last, now);
  out.line("last heartbeat: {} → {} ({}s ago)", last->mpn, last->stage, age);
  // Staleness wins over the rule table: a stale heartbeat gets only the refresh line, even when
  // its stage has a rule.
  if (heartbeat_is_stale(age)) {
    out.hint("stale heartbeat — refresh: `ruvo-partwell heartbeat {} \"<current stage>\"`", shell_word(last->mpn));
    return;
  }
  if (has_rule(last->stage)) {
    // The MPN is always present here, so the rules that need one ("status", "pulled", "fetched",
    // "imported") do print.
    print_hints(out, last->stage, last->mpn);
    return;
  }
  out.hint("heartbeat the next stage transition: `ruvo-partwell heartbeat {} \"<next stage>\"`", shell_word(last->mpn));
  // The positional {0} lets one argument fill both commands.
  out.hint("after import lands: `ruvo-partwell heartbeat {0} imported` then `ruvo-partwell status {0}`", shell_word(last->mpn));
  out.hint("if anything is off-rails: `ruvo-partwell selfcheck`");
}

}  // namespace pw
