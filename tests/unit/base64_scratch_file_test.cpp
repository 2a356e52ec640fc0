// Base64 of file contents and the private scratch files of request bodies.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/file_io.h"
#include "core/scratch_file.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

// Inputs of one, two and three bytes show the padding: one byte gives two '=', two bytes give one,
// and three give none.
TEST(Base64, EncodesWithPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
      {"\xfb\xff", "+/8="},
  };
  // Streaming the expected text names the failing case.
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(base64_encode(bytes), encoded) << encoded;
}

TEST(ScratchFile, EachFileIsNewPrivateAndRemovedAfterUse) {
  TempDir dir;
  fs::path first_path;
  {
    auto first = ScratchFile::create(dir.path(), "pw-load-42", ".bin", "one");
    // Two files made with the same prefix and suffix must still get different names.
    auto second = ScratchFile::create(dir.path(), "pw-load-42", ".bin", "two");
    ASSERT_TRUE(first && second);
    first_path = first->path();
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(first->path().filename().string().rfind("pw-load-42-", 0), 0u);
    EXPECT_EQ(first->path().extension(), ".bin");
    EXPECT_EQ(read_file(first->path()), "one");
    EXPECT_EQ(read_file(second->path()), "two");
    struct stat st {};
    ASSERT_EQ(::stat(first->path().c_str(), &st), 0);
    // Only the permission bits are compared: read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // After the move only moved removes the file; the empty-folder check below fails if either
    // file is left when the block closes.
    ScratchFile moved = std::move(*first);  // the new owner removes it, once
    EXPECT_EQ(moved.path(), first_path);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // A missing parent folder makes create fail rather than create the folder.
  EXPECT_FALSE(ScratchFile::create(dir / "missing", "x", ".bin", ""));
}

}  // namespace
}  // namespace pw::test
