// Where the program's modules and helper programs may come from, and which
// files it refuses to load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/loadable_module.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;

// companion_candidates looks first in the program's own directory. Only when the program sits
// somewhere inside the build folder does it also list the build folder itself. build-other shares
// the text prefix "build" but is not inside it, so the test shows the check compares path
// components. An unknown program location yields no candidates at all.
TEST(LoadableModule, TheBuildFolderIsLookedInOnlyByAProgramInsideIt) {
  TempDir tmp;
  fs::create_directories(tmp / "build/tests");
  fs::create_directories(tmp / "copy");
  const fs::path build = tmp / "build";
  struct Case {
    fs::path self;
    std::vector<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {build / "ruvo-partwell", {build / "libm.so"}},
      {build / "tests/partwell_tests", {build / "tests/libm.so", build / "libm.so"}},
      // A copy elsewhere never reaches back into the folder it was built in.
      {tmp / "copy/ruvo-partwell", {tmp / "copy/libm.so"}},
      {tmp / "build-other/ruvo-partwell", {tmp / "build-other/libm.so"}},
  };
  // Streaming c.self labels any failure with the program path that produced it.
  for (const auto& c : cases) EXPECT_EQ(companion_candidates("libm.so", c.self, build), c.expected) << c.self;
  EXPECT_TRUE(companion_candidates("libm.so", std::nullopt, build).empty());
}

// A module is refused if its group or world write bit is set, or if it sits in a world-writable
// directory (open/ok.so is 0755 itself, but open is 0777). A missing file is also refused. Each
// write refusal must say "writable by other users".
TEST(LoadableModule, FilesOthersCouldHaveWrittenAreRefused) {
  TempDir tmp;
  fs::create_directories(tmp / "mine");
  fs::create_directories(tmp / "open");
  ::chmod((tmp / "mine").c_str(), 0755);
  ::chmod((tmp / "open").c_str(), 0777);
  tmp.write("mine/ok.so", "x");
  tmp.write("mine/group.so", "x");
  tmp.write("mine/world.so", "x");
  tmp.write("open/ok.so", "x");
  ::chmod((tmp / "mine/ok.so").c_str(), 0755);
  ::chmod((tmp / "mine/group.so").c_str(), 0775);
  ::chmod((tmp / "mine/world.so").c_str(), 0757);
  ::chmod((tmp / "open/ok.so").c_str(), 0755);
  // The uid passed in is the owner the file is allowed to have, besides root.
  const uid_t me = ::geteuid();
  EXPECT_EQ(companion_file_problem(tmp / "mine/ok.so", me), std::nullopt);
  for (const char* refused : {"mine/group.so", "mine/world.so", "open/ok.so"}) {
    auto problem = companion_file_problem(tmp / refused, me);
    ASSERT_TRUE(problem) << refused;
    EXPECT_NE(problem->find("writable by other users"), std::string::npos) << *problem;
  }
  EXPECT_TRUE(companion_file_problem(tmp / "mine/missing.so", me));
  // Owned by neither this user nor root.
  if (me == 0) {
    ::chown((tmp / "mine/ok.so").c_str(), 4242, 4242);
    // Only root can chown, so this branch actually hands the file to uid 4242 and expects the
    // ownership refusal.
    auto problem = companion_file_problem(tmp / "mine/ok.so", me);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("belongs to another user"), std::string::npos) << *problem;
  } else {
    // Without root the file cannot change owner, so the test asks instead as uid 4242. The file
    // belongs to the current user, who is neither 4242 nor root, so it is refused.
    EXPECT_TRUE(companion_file_problem(tmp / "mine/ok.so", 4242));  // ours, not 4242's nor root's
  }
}

}  // namespace
}  // namespace pw::test
