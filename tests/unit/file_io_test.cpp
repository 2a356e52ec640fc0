// Whole-file writes and the JSON text conventions every file relies on.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/directory_listing.h"
#include "core/file_io.h"
#include "core/json_text.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

using test::TempDir;

// Writing twice to the same path, the second text longer than the first, checks two things. The
// file must hold exactly the last text. The folder must then hold one entry, so neither write
// leaves a temporary beside the target.
TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporaries) {
  TempDir tmp;
  auto target = tmp / "record.json";
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  ASSERT_TRUE(write_file_atomic(target, "second, longer").ok());
  EXPECT_EQ(*read_file(target), "second, longer");
  int entries = 0;
  // directory_iterator lists dot-files too and skips only . and .., so a leftover hidden temporary
  // would raise the count to 2 or 3.
  for (auto& e : fs::directory_iterator(tmp.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// The target already exists with mode 0644. After a write asking for 0600, the permission bits
// must be exactly 0600, so the requested mode replaces the existing file's mode.
TEST(AtomicWrite, PrivateModeFromTheStart) {
  TempDir tmp;
  auto target = tmp / "secret.json";
  tmp.write("secret.json", "old");
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(write_file_atomic(target, "new", 0600).ok());
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits and keeps the nine permission bits, so a regular
  // file's 0100600 compares as 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Intermediate folders are not created. The failure comes back as a result that is not ok, and the
// test needs the call to return rather than throw.
TEST(AtomicWrite, FailsIntoAMissingDirectory) {
  TempDir tmp;
  EXPECT_FALSE(write_file_atomic(tmp / "no/such/dir/x", "x").ok());
}

TEST(JsonText, ConventionsOfWrittenFiles) {
  // Generic objects: ascending byte order (upper case before lower case).
  Json generic = Json::parse(R"({"b":1,"a":{"z":null,"Z":[]},"_":true})");
  // Keys sort by byte value: '_' (0x5F) comes before 'a', and 'Z' (0x5A) before 'z' (0x7A). Each
  // nesting level indents two spaces, and an empty array stays [].
  EXPECT_EQ(to_pretty_json(generic), "{\n  \"_\": true,\n  \"a\": {\n    \"Z\": [],\n    \"z\": null\n  },\n  \"b\": 1\n}");
  // Fixed records keep their declared order.
  OrderedJson record;
  // Keys are inserted as name, mpns, created. Sorting would put created first, but the compact
  // output must keep insertion order, with no spaces after colons or commas.
  record["name"] = "n";
  record["mpns"] = OrderedJson::array();
  record["created"] = "1";
  EXPECT_EQ(to_compact_json(record), R"({"name":"n","mpns":[],"created":"1"})");
  // Invalid UTF-8 is replaced, not thrown.
  Json bad = std::string("ab\xff" "c");
  EXPECT_EQ(to_compact_json(bad), "\"ab\xEF\xBF\xBD" "c\"");
}

// read_json_file returns a variant whose alternative tells an absent file from one that exists but
// does not parse. read_json_value gives a testable result for the good file.
TEST(JsonText, ReadingTellsMissingFromInvalid) {
  TempDir tmp;
  tmp.write("bad.json", "{oops");
  tmp.write("good.json", R"({"k":"v","n":-1,"u":5})");
  EXPECT_TRUE(std::holds_alternative<JsonFileMissing>(read_json_file(tmp / "none.json")));
  EXPECT_TRUE(std::holds_alternative<JsonFileInvalid>(read_json_file(tmp / "bad.json")));
  auto good = read_json_value(tmp / "good.json");
  ASSERT_TRUE(good);
  EXPECT_EQ(*json_string(*good, "k"), "v");
  EXPECT_EQ(json_string(*good, "n"), nullptr);  // wrong type reads as absent
  EXPECT_FALSE(json_uint(*good, "n"));          // negative is no unsigned
  EXPECT_EQ(*json_uint(*good, "u"), 5u);
  // A number too large to hold is no usable JSON either (and throws nothing).
  tmp.write("huge.json", R"({"n":1e400})");
  // 1e400 lies far past the largest double, about 1.8e308. The value cannot be stored, so the file
  // is classed as invalid rather than missing.
  EXPECT_TRUE(std::holds_alternative<JsonFileInvalid>(read_json_file(tmp / "huge.json")));
}


// A temporary is named with a dot, the target's file name, .tmp-, a process id, a dash and a
// counter. Writing the target removes only temporaries of that same target whose process id is no
// longer running.
TEST(AtomicWrite, StaleTemporariesOfDeadWritersAreRemovedAndListingsSkipThem) {
  TempDir tmp;
  auto target = tmp / "credentials.json";
  // A writer that was killed mid-write: its process is gone.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  auto stale = tmp / fmt::format(".credentials.json.tmp-{}-0", dead);
  auto live = tmp / fmt::format(".credentials.json.tmp-{}-7", ::getppid());  // a writer still running
  auto other = tmp / fmt::format(".projects.json.tmp-{}-0", dead);          // another file's: not ours to judge
  // The three temporaries are made with write_file_atomic itself, which, as the first test shows,
  // leaves only the named file behind.
  for (const auto& p : {stale, live, other}) ASSERT_TRUE(write_file_atomic(p, "half a password").ok());

  // This write to credentials.json is what triggers the sweep. The checks after it show which of
  // the three temporaries it removed.
  ASSERT_TRUE(write_file_atomic(target, "[]").ok());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));

  // The listing holds only credentials.json. The live writer's temporary and the other file's
  // temporary are still on disk but are hidden from the listing by their names.
  auto dir = OpenDirectory::open(tmp.path());
  ASSERT_TRUE(dir);
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(dir->list(entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, std::vector<std::string>{"credentials.json"});

  // An accepted name needs a leading dot, a non-empty base, .tmp-, digits, a dash and digits. Each
  // rejected name lacks one of these: no leading dot, no counter, a non-numeric id, or an empty
  // base.
  for (const char* name : {".a.json.tmp-12-0", ".x.tmp-1-22"}) EXPECT_TRUE(is_temporary_file_name(name)) << name;
  for (const char* name : {"a.json", ".a.json.tmp-", ".a.json.tmp-12", ".a.json.tmp-x-1", "a.json.tmp-1-2", ".tmp-1-2"})
    EXPECT_FALSE(is_temporary_file_name(name)) << name;
}

// copy_file_atomic refuses a source that is a symbolic link, even one pointing at a readable file
// in the same folder, and it creates no destination. A plain file copies byte for byte.
TEST(AtomicWrite, CopiesNeverFollowALink) {
  TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "secret", "vault").ok());
  fs::create_symlink(tmp / "secret", tmp / "link.lbr");
  auto copied = copy_file_atomic(tmp / "link.lbr", tmp / "out.lbr");
  EXPECT_FALSE(copied.ok());
  EXPECT_FALSE(fs::exists(tmp / "out.lbr"));
  ASSERT_TRUE(copy_file_atomic(tmp / "secret", tmp / "copy").ok());
  EXPECT_EQ(*read_file(tmp / "copy"), "vault");
}

TEST(JsonText, NestingBeyondTheLimitIsNotJson) {
  auto deep = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // With the limit L, L opening brackets still parse. L + 1 fail, and the error names byte L + 1
  // and the limit.
  EXPECT_TRUE(parse_json(deep(kMaxJsonDepth)));
  std::string error;
  EXPECT_FALSE(parse_json(deep(kMaxJsonDepth + 1), &error));
  EXPECT_EQ(error, fmt::format("parse error at byte {}: nested deeper than {} levels", kMaxJsonDepth + 1, kMaxJsonDepth));
  // Both parse_json and parse_ordered_json reject 100000 levels by returning an empty result, so
  // the limit binds the ordered parser as well.
  EXPECT_FALSE(parse_json(deep(100000)));
  EXPECT_FALSE(parse_ordered_json(deep(100000)));
  // Brackets inside strings are text, not nesting.
  std::string quoted = "[\"" + std::string(1000, '[') + "\\\"{\"]";
  EXPECT_TRUE(parse_json(quoted)) << quoted;
  std::string objects;
  // L + 1 levels of {"a": wrapped around 1 are rejected, so objects count toward the depth just as
  // arrays do.
  for (std::size_t i = 0; i < kMaxJsonDepth + 1; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxJsonDepth + 1, '}');
  EXPECT_FALSE(parse_json(objects));
}

}  // namespace
}  // namespace pw
