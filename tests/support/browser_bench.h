// A sandbox ready for the browser-driving commands: the chips planned, a
// stand-in dashboard answering, the fixed pauses skipped, the stand-in
// desktop installed (rules are the test's own) and a local wiki.
#pragma once

#include <string>
#include <vector>

#include "support/sandbox.h"
#include "support/stub_dashboard.h"
#include "support/wiki_server.h"

namespace pw::test {

class BrowserBench {
 public:
  // `surface` is PARTWELL_BROWSER: "pup", "native", or "" for detection.
  explicit BrowserBench(const std::vector<std::string>& planned, const std::string& surface = "pup");

  Sandbox sb;
  StubDashboard dashboard;
  WikiServer wiki;

  RunResult run(const std::vector<std::string>& args) const { return sb.run(args); }

  // The wiki knows nothing of this MPN (its index answers, no page exists).
  void wiki_has_nothing_for(const std::string& mpn);

  // The JSON arguments of recorded ruvo-desktop calls of this command word.
  std::vector<Json> desktop_calls(const std::string& command) const;
  // The chip's ledger as (source, outcome) pairs.
  std::vector<std::pair<std::string, std::string>> ledger(const std::string& mpn) const;
  // The stage of the last heartbeat sent.
  std::string last_stage() const;
};

// A reply whose `output` holds `inner` as JSON text, as many browser
// commands answer.
std::string output_reply(const Json& inner);

}  // namespace pw::test
