// The project store's edits and its file format, without touching the disk.
#include <gtest/gtest.h>

#include "projects/project_store.h"

namespace pw {
namespace {

using Mpns = std::vector<std::string>;

// One store goes through a sequence of edits. created is kept as the text of the time given to the
// first add, "100". Later adds and create leave an existing project's fields as they are. remove
// on an unknown project or an absent MPN changes nothing.
TEST(ProjectStore, EditsKeepTheStoreInvariants) {
  ProjectStore s;
  s.add("P", "X", 100);
  s.add("P", "X", 200);  // a second add changes nothing, not even `created`
  s.add("P", "Y", 300);
  EXPECT_EQ(s.mpns("P"), (Mpns{"X", "Y"}));
  EXPECT_EQ(s.projects.at("P").created, "100");
  EXPECT_EQ(s.projects.at("P").description, "");

  s.remove("P", "absent");
  s.remove("nosuch", "X");  // does not create the project
  EXPECT_EQ(s.mpns("P"), (Mpns{"X", "Y"}));
  EXPECT_FALSE(s.projects.contains("nosuch"));

  s.create("P", "other description", 400);  // an existing project is left as it is
  EXPECT_EQ(s.projects.at("P").description, "");
  EXPECT_EQ(s.mpns("P"), (Mpns{"X", "Y"}));

  s.active = "nosuch";  // activation does not check; the plan is then empty
  EXPECT_TRUE(s.mpns(*s.active).empty());

  s.active = "P";
  // Erasing a project other than the active one keeps active. Erasing the active project clears
  // it.
  s.erase("Q");
  EXPECT_EQ(s.active, "P");
  s.erase("P");
  EXPECT_FALSE(s.active.has_value());
  EXPECT_TRUE(s.projects.empty());
}

TEST(ProjectStore, RemoveTakesEveryOccurrence) {
  // Duplicates cannot come from `add`, but a hand-edited file may hold them.
  auto s = store_from_json(Json::parse(
      R"({"projects":{"P":{"name":"P","mpns":["X","Y","X"],"description":"","created":"1"}},"active":"P"})"));
  ASSERT_TRUE(s);
  // Both copies of "X" go in one call, so ["X","Y","X"] becomes ["Y"].
  s->remove("P", "X");
  EXPECT_EQ(s->mpns("P"), (Mpns{"Y"}));
}

// Projects are written sorted by name byte by byte, so "B" comes before "a" and "b". Within a
// project, keys come in the order name, mpns, description, created. A project made by create with
// no MPNs gets an empty array.
TEST(ProjectStore, WritesKeysInDeclaredOrderAndProjectsByName) {
  ProjectStore s;
  s.create("b", "second", 2);
  s.add("B", "M1", 3);
  s.add("a", "M2", 1);
  s.active = "b";
  EXPECT_EQ(to_compact_json(store_to_json(s)),
            R"({"projects":{"B":{"name":"B","mpns":["M1"],"description":"","created":"3"},)"
            R"("a":{"name":"a","mpns":["M2"],"description":"","created":"1"},)"
            R"("b":{"name":"b","mpns":[],"description":"second","created":"2"}},"active":"b"})");
  // An unset active is written as JSON null rather than left out.
  s.active.reset();
  EXPECT_TRUE(store_to_json(s)["active"].is_null());
}

// Reading accepts a missing or null active, and also an active naming no project. The whole store
// is rejected if any project lacks a field or has one of the wrong type (created as the number 5,
// a number inside mpns, mpns as a plain string), if "projects" is missing, or if the root is not
// an object.
TEST(ProjectStore, ReadsOnlyCompleteStores) {
  const std::string good = R"({"name":"P","mpns":["X"],"description":"d","created":"5"})";
  struct Case {
    std::string json;
    bool valid;
    std::optional<std::string> active;
  };
  const std::vector<Case> cases = {
      {R"({"projects":{"P":)" + good + R"(},"active":"P"})", true, "P"},
      {R"({"projects":{"P":)" + good + R"(}})", true, std::nullopt},                // active may be missing
      {R"({"projects":{"P":)" + good + R"(},"active":null})", true, std::nullopt},
      {R"({"projects":{},"active":"gone"})", true, "gone"},
      {R"({"projects":{"P":{"name":"P","mpns":["X"],"description":"d"}}})", false, {}},  // created missing
      {R"({"projects":{"P":{"name":"P","mpns":["X"],"description":"d","created":5}}})", false, {}},
      {R"({"projects":{"P":{"name":"P","mpns":["X",7],"description":"d","created":"5"}}})", false, {}},
      {R"({"projects":{"P":{"name":"P","mpns":"X","description":"d","created":"5"}}})", false, {}},
      {R"({"active":"P"})", false, {}},
      {R"([])", false, {}},
  };
  for (const auto& c : cases) {
    auto s = store_from_json(Json::parse(c.json));
    // ASSERT stops the row before s is dereferenced when parsing failed.
    ASSERT_EQ(s.has_value(), c.valid) << c.json;
    if (s) {
      EXPECT_EQ(s->active, c.active) << c.json;
    }
  }
}

// ".config/ruvo-partwell" is joined onto the home directory. With no home, "/tmp" is used as the
// base.
TEST(ProjectStore, ConfigDirectoryFallsBackToTmpWithoutHome) {
  EXPECT_EQ(projects_config_dir_for(std::string("/home/u")), "/home/u/.config/ruvo-partwell");
  EXPECT_EQ(projects_config_dir_for(std::nullopt), "/tmp/.config/ruvo-partwell");
}

}  // namespace
}  // namespace pw
