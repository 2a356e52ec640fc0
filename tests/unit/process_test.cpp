// Child processes: capture, exit codes, start failures, detached starts.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/process.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  auto r = run_captured({"sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_code, 3);
  ProcessOptions with_input;
  with_input.stdin_data = "fed";
  auto cat = run_captured({"cat"}, with_input);
  ASSERT_TRUE(cat.ok());
  EXPECT_EQ(cat->out, "fed");
  auto missing = run_captured({"no-such-program-here"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "No such file or directory");
}

// A child that answers while it reads (cat, git cat-file): an input and an
// answer far larger than a pipe holds. A blocking write of the input waited
// for good on a child that waited for its answer to be read.
TEST(Process, ALargeInputAndALargeAnswerFlowTogether) {
  ProcessOptions options;
  options.stdin_data = std::string(4 << 20, 'x') + "end";
  options.time_limit = std::chrono::seconds(60);
  auto cat = run_captured({"cat"}, options);
  ASSERT_TRUE(cat.ok());
  EXPECT_FALSE(cat->timed_out);
  EXPECT_EQ(cat->out.size(), options.stdin_data->size());
  EXPECT_EQ(cat->out, *options.stdin_data);
}

TEST(Process, AChildPastItsTimeLimitIsStoppedWithWhatItPrinted) {
  ProcessOptions limited;
  limited.time_limit = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  // The sleep is a grandchild holding the output pipe open after the shell is killed.
  auto r = run_captured({"sh", "-c", "printf started; sleep 30"}, limited);
  ASSERT_TRUE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->success());
  EXPECT_EQ(r->out, "started");
  auto quick = run_captured({"true"}, limited);
  ASSERT_TRUE(quick.ok());
  EXPECT_FALSE(quick->timed_out);
  EXPECT_TRUE(quick->success());
}

TEST(Process, DetachedChildrenKeepNoneOfOurDescriptors) {
  test::TempDir tmp;
  int fd = ::open((tmp / "held").c_str(), O_WRONLY | O_CREAT, 0600);  // inheritable on purpose
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 100), 100);
  auto log = tmp / "fds.log";
  ASSERT_TRUE(spawn_detached({"ls", "/proc/self/fd"}, log).ok());
  std::string listing;
  for (int i = 0; i < 100 && listing.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listing = read_file(log).value_or("");
  }
  ::close(100);
  ::close(fd);
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(listing.find("100\n"), std::string::npos) << listing;
  EXPECT_FALSE(spawn_detached({"no-such-program-here"}).ok());
}

}  // namespace
}  // namespace pw
