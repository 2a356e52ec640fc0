// The plan guard's decisions, with the dashboard probe stood in for.
#include <gtest/gtest.h>

#include "projects/plan_guard.h"

namespace pw {
namespace {

// Each case records whether the dashboard probe ran. Every plan refusal leaves probed false, so
// the plan is checked first and the probe is reached only for an MPN that is in the active plan.
TEST(PlanGuard, RefusesUnplannedWorkAndAMissingDashboard) {
  ProjectStore planned;
  planned.add("batch", "X", 1);
  planned.active = "batch";
  // Two copies of the planned store: one with no active project, and one whose active name has no
  // project behind it.
  ProjectStore inactive = planned;
  inactive.active.reset();
  ProjectStore nosuch = planned;
  nosuch.active = "nosuch";

  const std::string no_plan =
      "REFUSED: no active plan — the user must see the queue before any scraping.\n"
      "  HINT: ruvo-partwell plan X [more MPNs...]   then source.";
  const std::string dashboard_down =
      "REFUSED: the dashboard isn't reachable on :8786, so the user would get no working-status insight.\n"
      "  HINT: ruvo-partwell serve   (then retry) — the dashboard is the user's home base.";
  struct Case {
    const char* what;
    const ProjectStore* store;
    std::string mpn;
    bool dashboard_up;
    std::string refusal;  // empty: passes
    // Whether require_planned is expected to call the probe lambda.
    bool probed;
  };
  const std::vector<Case> cases = {
      {"no active project", &inactive, "X", true, no_plan, false},
      {"not in the plan", &planned, "Y", true,
       "REFUSED: Y is not in the active plan 'batch'. Don't scrape chips the user never saw planned.\n"
       "  HINT: ruvo-partwell plan Y --name batch",
       false},
      {"compared byte for byte", &planned, "x", true,
       "REFUSED: x is not in the active plan 'batch'. Don't scrape chips the user never saw planned.\n"
       "  HINT: ruvo-partwell plan x --name batch",
       false},
      {"active project missing", &nosuch, "X", true,
       "REFUSED: X is not in the active plan 'nosuch'. Don't scrape chips the user never saw planned.\n"
       "  HINT: ruvo-partwell plan X --name nosuch",
       false},
      {"dashboard down", &planned, "X", false, dashboard_down, true},
      {"planned and dashboard up", &planned, "X", true, "", true},
  };
  for (const auto& c : cases) {
    bool probed = false;
    // The lambda captures probed by reference and sets it if it is called; its result plays the
    // role of the dashboard being reachable.
    Status s = require_planned(*c.store, c.mpn, 8786, [&] {
      probed = true;
      return c.dashboard_up;
    });
    EXPECT_EQ(s.ok(), c.refusal.empty()) << c.what;
    // Only a refused Status has a message, so the text comparison is guarded.
    if (!s) {
      EXPECT_EQ(s.error().message(), c.refusal) << c.what;
    }
    EXPECT_EQ(probed, c.probed) << c.what;
  }
}

}  // namespace
}  // namespace pw
