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
    KeepaliveHeartbeat keepalive(ctx, "X1", "CSE: fetching CAD via your browser");
    EXPECT_EQ(posts->load(), 1);  // the first heartbeat is sent at once
    std::this_thread::sleep_for(std::chrono::milliseconds(6400));
  }
  int after = posts->load();
  EXPECT_EQ(after, 2);  // one re-send after six seconds
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(posts->load(), after);  // nothing more once it ended
  EXPECT_NE(out.str().find("OK: heartbeat X1 → CSE: fetching CAD via your browser\n"), std::string::npos);
  ::unsetenv("PARTWELL_RUNTIME_DIR");
}

}  // namespace
}  // namespace pw
