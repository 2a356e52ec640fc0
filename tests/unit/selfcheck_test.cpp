// selfcheck's verdict and repair hints, and hint's reading of the last
// heartbeat, with the state given directly and the clock fixed.
#include "hints/selfcheck.h"

#include <sstream>

#include <gtest/gtest.h>

#include "hints/heartbeat_hint.h"

namespace pw::test {
namespace {

// Answers in order; the last one repeats.
template <class T>
std::function<T()> answers(std::vector<T> values) {
  auto shared = std::make_shared<std::vector<T>>(std::move(values));
  auto next = std::make_shared<std::size_t>(0);
  return [shared, next] {
    T value = (*shared)[std::min(*next, shared->size() - 1)];
    ++*next;
    return value;
  };
}

TEST(Selfcheck, EachProbeIsAskedOnceAndTheHintsFollowItsAnswer) {
  // The dashboard probe makes the server walk the whole library: it is asked
  // once, and a rail that comes back later still gets its hint from what the
  // check saw.
  int reachable_calls = 0, heartbeat_calls = 0, session_calls = 0;
  auto reachable = answers<bool>({false, true});
  auto beat = answers<std::optional<Heartbeat>>({std::nullopt, Heartbeat{"X", "s", 1000}});
  auto session = answers<PupSessionState>({PupSessionState::NotOpen, PupSessionState::Open});
  SelfcheckProbes probes{
      [] { return Status(Error("spawn serve: Permission denied")); },
      [&] { ++reachable_calls; return reachable(); },
      [&] { ++heartbeat_calls; return beat(); },
      [&] { ++session_calls; return session(); },
  };
  std::ostringstream text;
  Reporter out(text);
  auto r = run_selfcheck(out, probes, 9001, 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "selfcheck failed with 1 error(s)");
  EXPECT_EQ(reachable_calls, 1);
  EXPECT_EQ(heartbeat_calls, 1);
  EXPECT_EQ(session_calls, 1);
  EXPECT_EQ(text.str(),
            "WARN: dashboard_ensure: spawn serve: Permission denied\n"
            "\nERROR: dashboard NOT reachable at http://127.0.0.1:9001/\n"
            "\nWARN: no heartbeat on file — the dashboard hasn't seen any activity from this session\n"
            "WARN: pup session 'ruvo-partwell' is NOT open — fetches need this exact sessionId\n"
            "\n"
            "HINT: start the dashboard FIRST: `ruvo-partwell app` (Vantio tab) or `ruvo-partwell serve` (HTTP only) — "
            "every other rule depends on the dashboard being up.\n"
            "HINT: send your first heartbeat: `ruvo-partwell heartbeat <MPN> \"starting fetch\"`\n"
            "HINT: open the pup window before fetching: navigate to the vendor URL with `sessionId:\"ruvo-partwell\", "
            "profile:\"ruvo-partwell\"`\n");
}

TEST(Selfcheck, AnUnknownSessionWarnsWithoutAHint) {
  SelfcheckProbes probes{
      [] { return success(); },
      answers<bool>({true}),
      answers<std::optional<Heartbeat>>({Heartbeat{"X", "s", 2000}}),  // from the future: age 0
      answers<PupSessionState>({PupSessionState::Unknown}),
  };
  std::ostringstream text;
  Reporter out(text);
  ASSERT_TRUE(run_selfcheck(out, probes, 9001, 1000));
  EXPECT_EQ(text.str(),
            "OK: dashboard reachable at http://127.0.0.1:9001/\n"
            "OK: heartbeat 0s old — X → s\n"
            "\nWARN: could not query ruvo-desktop browser_list_windows\n"
            "\n");
}

// A session found only by the desktop's rescan announces it while it is
// being looked for: that line belongs right before the session's own.
TEST(Selfcheck, TheRescanLineComesRightBeforeTheSessionLine) {
  std::ostringstream text;
  Reporter out(text);
  SelfcheckProbes probes{
      [] { return success(); },
      answers<bool>({true}),
      answers<std::optional<Heartbeat>>({Heartbeat{"X", "s", 990}}),
      [&out] {
        out.ok("browser_rescan recovered session ruvo-partwell");
        return PupSessionState::Open;
      },
  };
  ASSERT_TRUE(run_selfcheck(out, probes, 9001, 1000));
  EXPECT_EQ(text.str().rfind("OK: dashboard reachable at http://127.0.0.1:9001/\n"
                             "OK: heartbeat 10s old — X → s\n"
                             "OK: browser_rescan recovered session ruvo-partwell\n"
                             "OK: pup session 'ruvo-partwell' is open\n",
                             0),
            0u)
      << text.str();
}

TEST(HeartbeatHint, FreshForSixtySecondsThenStale) {
  struct Case {
    std::uint64_t ts;
    std::string first_lines;
  };
  const std::vector<Case> cases = {
      {940, "last heartbeat: X → fetched (60s ago)\nHINT: heartbeat the result:"},
      {939, "last heartbeat: X → fetched (61s ago)\nHINT: stale heartbeat — refresh:"},
      {1005, "last heartbeat: X → fetched (0s ago)\nHINT: heartbeat the result:"},
  };
  for (const auto& c : cases) {
    std::ostringstream text;
    Reporter out(text);
    print_heartbeat_hints(out, Heartbeat{"X", "fetched", c.ts}, 1000);
    EXPECT_EQ(text.str().rfind(c.first_lines, 0), 0u) << text.str();
  }
}

}  // namespace
}  // namespace pw::test
