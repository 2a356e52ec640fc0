// Whole-file writes and the JSON text conventions every file relies on.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/json_text.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

using test::TempDir;

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporaries) {
  TempDir tmp;
  auto target = tmp / "record.json";
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  ASSERT_TRUE(write_file_atomic(target, "second, longer").ok());
  EXPECT_EQ(*read_file(target), "second, longer");
  int entries = 0;
  for (auto& e : fs::directory_iterator(tmp.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, PrivateModeFromTheStart) {
  TempDir tmp;
  auto target = tmp / "secret.json";
  tmp.write("secret.json", "old");
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(write_file_atomic(target, "new", 0600).ok());
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, FailsIntoAMissingDirectory) {
  TempDir tmp;
  EXPECT_FALSE(write_file_atomic(tmp / "no/such/dir/x", "x").ok());
}

TEST(JsonText, ConventionsOfWrittenFiles) {
  // Generic objects: ascending byte order (upper case before lower case).
  Json generic = Json::parse(R"({"b":1,"a":{"z":null,"Z":[]},"_":true})");
  EXPECT_EQ(to_pretty_json(generic), "{\n  \"_\": true,\n  \"a\": {\n    \"Z\": [],\n    \"z\": null\n  },\n  \"b\": 1\n}");
  // Fixed records keep their declared order.
  OrderedJson record;
  record["name"] = "n";
  record["mpns"] = OrderedJson::array();
  record["created"] = "1";
  EXPECT_EQ(to_compact_json(record), R"({"name":"n","mpns":[],"created":"1"})");
  // Invalid UTF-8 is replaced, not thrown.
  Json bad = std::string("ab\xff" "c");
  EXPECT_EQ(to_compact_json(bad), "\"ab\xEF\xBF\xBD" "c\"");
}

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
  EXPECT_TRUE(std::holds_alternative<JsonFileInvalid>(read_json_file(tmp / "huge.json")));
}

}  // namespace
}  // namespace pw
