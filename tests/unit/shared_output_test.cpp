// Several threads printing through one SharedOutput: every line arrives
// whole, none is lost.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "core/reporter.h"
#include "core/shared_output.h"

namespace pw {
namespace {

TEST(SharedOutput, LinesFromManyThreadsArriveWhole) {
  std::ostringstream target;
  constexpr int kThreads = 8, kLines = 300;
  {
    SharedOutput shared(target);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&shared, t] {
        // As the reporter writes: a prefix, the body and the newline apart.
        Reporter out(shared);
        for (int i = 0; i < kLines; ++i) out.ok("thread {} line {} {}", t, i, std::string(40, 'x'));
      });
    for (auto& th : threads) th.join();
    // An unfinished line is handed over when the owner goes away.
    shared << "tail";
  }
  std::istringstream lines(target.str());
  std::set<std::string> seen;
  std::string line;
  while (std::getline(lines, line)) seen.insert(line);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines + 1));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i)
      EXPECT_TRUE(seen.count(fmt::format("OK: thread {} line {} {}", t, i, std::string(40, 'x')))) << t << " " << i;
  EXPECT_TRUE(seen.count("tail"));
}

}  // namespace
}  // namespace pw
