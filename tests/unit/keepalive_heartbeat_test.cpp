// The keep-alive heartbeat of long browser waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/runtime_settings.h"
#include "heartbeat/emit_heartbeat.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

TEST(KeepaliveHeartbeat, ResendsTheStageUntilItEnds) {
  test::TempDir tmp;
  ::setenv("PARTWELL_RUNTIME_DIR", tmp.path().c_str(), 1);
  auto posts = std::make_shared<std::atomic<int>>(0);
  ProcessRunner runner = [posts](const std::vector<std::string>& argv) -> Result<ProcessOutput> {
    if (!argv.empty() && argv[0] == "curl") ++*posts;
    return ProcessOutput{0, 0, "", ""};
  };
  std::ostringstream out, err;
  Reporter reporter(out);
  BridgeClient bridge(runner, reporter, err, BridgeSettings{});
  HeartbeatContext ctx{reporter, bridge, runner, tmp / "library"};
  {
    const auto started = std::chrono::steady_clock::now();
    KeepaliveHeartbeat keepalive(ctx, "X1", "CSE: fetching CAD via your browser");
    EXPECT_EQ(posts->load(), 1);  // the first heartbeat is sent at once
    // One re-send after six seconds: never sooner, and on a loaded machine
    // perhaps a little later.
    while (posts->load() < 2 && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5900));
  }
  int after = posts->load();
  EXPECT_EQ(after, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(posts->load(), after);  // nothing more once it ended
  EXPECT_NE(out.str().find("OK: heartbeat X1 → CSE: fetching CAD via your browser\n"), std::string::npos);
  ::unsetenv("PARTWELL_RUNTIME_DIR");
}

}  // namespace
}  // namespace pw
