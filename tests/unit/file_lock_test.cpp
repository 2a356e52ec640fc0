// The advisory lock beside a shared file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/file_lock.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

using test::TempDir;

// Whether another process could take the lock right now.
bool free_for_another_process(const std::filesystem::path& target) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(lock_path_for(target).c_str(), O_RDWR | O_CREAT, 0666);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileLock, HeldDuringTheUpdateOnlyAndAStaleFileNeverBlocks) {
  TempDir dir;
  auto target = dir / "info.json";
  EXPECT_EQ(lock_path_for(target), dir / ".info.json.lock");

  // A lock file left behind by a writer that is gone: nobody holds it.
  dir.write(".info.json.lock", "");
  EXPECT_TRUE(free_for_another_process(target));

  bool held_inside = false;
  auto result = locked_update(target, [&]() -> Result<int> {
    held_inside = !free_for_another_process(target);
    return 7;
  });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 7);
  EXPECT_TRUE(held_inside);
  EXPECT_TRUE(free_for_another_process(target));
}

TEST(FileLock, AFolderThatIsMissingIsTheErrorAndTheUpdateDoesNotRun) {
  TempDir dir;
  bool ran = false;
  Status result = locked_update(dir / "no-such-folder" / "x.json", [&]() -> Status {
    ran = true;
    return success();
  });
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace pw
