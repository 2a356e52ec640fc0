// The one-pass directory listing and the reads through an open directory
// that the inventory relies on.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/directory_listing.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

using test::TempDir;

TEST(DirectoryListing, KindsSizesAndLinks) {
  TempDir tmp;
  tmp.write("a.json", "12345");
  tmp.write("sub/inner.txt", "x");
  ASSERT_EQ(::symlink("a.json", (tmp / "link.json").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (tmp / "link-dir").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (tmp / "dangling").c_str()), 0);
  auto listed = list_directory(tmp.path());
  ASSERT_TRUE(listed.ok());
  auto entry = [&](const std::string& name) {
    auto it = std::find_if(listed->begin(), listed->end(), [&](const DirectoryEntry& e) { return e.name == name; });
    return it == listed->end() ? DirectoryEntry{"(absent)"} : *it;
  };
  EXPECT_EQ(listed->size(), 5u);  // no "." or ".."
  EXPECT_TRUE(entry("a.json").is_regular_file);
  EXPECT_EQ(entry("a.json").size, 5u);
  EXPECT_TRUE(entry("sub").is_directory);
  EXPECT_TRUE(entry("link.json").is_regular_file);  // links to files are followed
  EXPECT_EQ(entry("link.json").size, 5u);
  EXPECT_FALSE(entry("link-dir").is_directory);      // links to directories are not
  EXPECT_FALSE(entry("dangling").is_regular_file);
  EXPECT_FALSE(list_directory(tmp / "nope").ok());

  // Names and kinds alone give the same kinds, with a pipe among them.
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  auto full = list_directory(tmp.path());
  auto kinds = list_directory(tmp.path(), ListingDetail::KindsOnly);
  ASSERT_TRUE(full.ok() && kinds.ok());
  auto by_name = [](std::vector<DirectoryEntry> v) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return v;
  };
  auto a = by_name(*full), b = by_name(*kinds);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].is_regular_file, b[i].is_regular_file) << a[i].name;
    EXPECT_EQ(a[i].is_directory, b[i].is_directory) << a[i].name;
  }
}

TEST(DirectoryListing, ReadsWholeFilesWhateverTheSizeHint) {
  TempDir tmp;
  std::string big(100000, 'b');
  tmp.write("big", big);
  tmp.write("small", "tiny");
  tmp.write("empty", "");
  auto dir = OpenDirectory::open(tmp.path());
  ASSERT_TRUE(dir.ok());
  std::string storage;
  // A hint that is right, too small (the file grew) or too large (it shrank).
  for (std::optional<std::uint64_t> hint : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(100000),
                                            std::optional<std::uint64_t>(10), std::optional<std::uint64_t>(0),
                                            std::optional<std::uint64_t>(500000)}) {
    EXPECT_EQ(dir->read_file("big", storage, hint), std::optional<std::string_view>(big));
    EXPECT_EQ(dir->read_file("small", storage, hint), std::optional<std::string_view>("tiny"));
    EXPECT_EQ(dir->read_file("empty", storage, hint), std::optional<std::string_view>(""));
  }
  EXPECT_EQ(dir->read_file("missing", storage), std::nullopt);
  EXPECT_EQ(dir->read_file("sub-that-is-not-there/x", storage), std::nullopt);
}

}  // namespace
}  // namespace pw
