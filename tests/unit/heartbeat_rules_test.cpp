// The pure pieces of the heartbeat: its record, progress phases, the card
// scroll expression, the dashboard's activity slot and its answer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "heartbeat/card_scroll.h"
#include "heartbeat/emit_heartbeat.h"
#include "heartbeat/heartbeat_record.h"
#include "heartbeat/progress_phase.h"
#include "core/json_text.h"
#include "serve/activity_slot.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

// The body is compact JSON with keys mpn, stage and ts in that order, and parsing back needs all
// three. The age is now minus ts, clamped at zero: 1700000061 − 1700000000 = 61, while a ts one
// second ahead gives 0.
TEST(HeartbeatRecord, BodyKeepsKeyOrderAndReadsBack) {
  Heartbeat h{"X", "navigating UL", 1700000000};
  EXPECT_EQ(heartbeat_body(h), R"({"mpn":"X","stage":"navigating UL","ts":1700000000})");
  auto back = parse_heartbeat(heartbeat_body(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stage, "navigating UL");
  EXPECT_FALSE(parse_heartbeat(R"({"mpn":"X","stage":"s"})"));  // ts missing
  EXPECT_FALSE(parse_heartbeat("not json"));
  EXPECT_EQ(heartbeat_age_seconds(h, 1700000061), 61u);
  EXPECT_EQ(heartbeat_age_seconds(h, 1699999999), 0u);  // a time in the future
}

// The counts are taken only from an answer about this very library;
// anything else leaves the heartbeat to count for itself.
TEST(HeartbeatAnswer, CountsComeOnlyFromAnAnswerAboutThisLibrary) {
  test::TempDir tmp;
  // alias is a directory link to root. alias/. names the same folder by another spelling and is
  // still accepted, so the check compares folders rather than path text.
  const fs::path root = tmp / "library", other = tmp / "other", alias = tmp / "alias";
  fs::create_directories(root);
  fs::create_directories(other);
  fs::create_directory_symlink(root, alias);
  auto answer = [](const fs::path& library, const std::string& rest) {
    // The library path is JSON-quoted through dump, so it arrives escaped, and rest is spliced in
    // after it. The doubled braces are fmt's escapes for literal braces.
    return fmt::format(R"({{"ok":true,"library":{}{}}})", Json(library.string()).dump(), rest);
  };

  // With cards 7, incomplete 3 and a one-item missing list, the three fields come back exactly as
  // given.
  auto counted = answered_completeness(answer(root, R"(,"cards":7,"incomplete":3,"missing":["STEP"])"), root);
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->cards, 7u);
  EXPECT_EQ(counted->incomplete, 3u);
  EXPECT_EQ(counted->missing, std::optional(std::vector<std::string>{"STEP"}));
  // The same folder by another name; no list when the MPN is no chip.
  counted = answered_completeness(answer(alias / ".", R"(,"cards":7,"incomplete":0)"), root);
  ASSERT_TRUE(counted);
  // An answer without missing leaves the optional empty, which is not the same as an empty list.
  EXPECT_FALSE(counted->missing);

  // Each of these is refused as a whole: a different library, no library field, text that is not a
  // JSON object, no counts, negative cards, incomplete above cards, missing not an array of
  // strings, or ok false with otherwise valid counts.
  for (const std::string& refused : {
           answer(other, R"(,"cards":7,"incomplete":3)"),                 // another library
           std::string(R"({"ok":true})"),                                 // a dashboard that does not count
           std::string("garbage"),
           std::string("[1]"),
           answer(root, ""),                                              // no counts
           answer(root, R"(,"cards":2,"incomplete":3)"),                  // more incomplete than cards
           answer(root, R"(,"cards":-2,"incomplete":0)"),
           answer(root, R"(,"cards":2,"incomplete":1,"missing":"STEP")"),
           answer(root, R"(,"cards":2,"incomplete":1,"missing":[1])"),
           fmt::format(R"({{"ok":false,"library":{},"cards":1,"incomplete":0}})", Json(root.string()).dump()),
       })
    EXPECT_FALSE(answered_completeness(refused, root)) << refused;
}

// Stages map to phases 0 to 6 by their words, ignoring case, as Navigating UL and DONE show. A
// stage no row matches, the empty one included, has no phase.
TEST(ProgressPhase, FirstMatchingRowWins) {
  struct Case {
    const char* stage;
    std::optional<unsigned> phase;
  };
  const Case cases[] = {
      {"queued", 0u},          {"starting fetch", 0u},   {"probing mouser", 1u},     {"Navigating UL", 1u},
      {"not found", 2u},       {"identified part", 2u},  {"downloading STEP", 3u},   {"polling downloads", 3u},
      {"pulling zip", 4u},     {"from desktop", 4u},     {"importing bundle", 5u},   {"imported", 6u},
      {"DONE", 6u},            {"stuck — needs login", std::nullopt},                {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_phase(c.stage), c.phase) << c.stage;
  // phase_name turns a phase number into its word, giving '?' for a number past the table such as
  // 7.
  EXPECT_EQ(phase_name(3), "downloading");
  EXPECT_EQ(phase_name(7), "?");
}

TEST(CardScroll, MpnBecomesASafeStringLiteral) {
  // The MPN becomes a JavaScript string literal. Going by the expected text, the double quote is
  // dropped, the backslash is doubled and the newline becomes \n.
  auto js = card_scroll_expression("AB\"C\\D\n");
  EXPECT_NE(js.find(R"(var m="ABC\\D\n";)"), std::string::npos) << js;
  // rfind from position 0 can match only at the very start, so this checks that the expression
  // begins with an immediately invoked function.
  EXPECT_EQ(js.rfind("(function(){", 0), 0u);
  EXPECT_NE(js.find("block:'center'"), std::string::npos);
  EXPECT_NE(js.find("3px solid #5cf"), std::string::npos);
  EXPECT_NE(js.find(".activity-banner,.heartbeat-banner,[data-activity]"), std::string::npos);
}

// The slot starts as {}. An invalid post answers 400 with an error body and leaves the stored body
// unchanged. 1e400 is refused as well, since it does not fit a double.
TEST(ActivitySlot, StoresTheLatestBody) {
  ActivitySlot slot;
  EXPECT_EQ(slot.get(100).body, "{}");
  auto bad = slot.post("not json", 100);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"error":"invalid json"})");
  EXPECT_EQ(slot.get(100).body, "{}");  // unchanged
  EXPECT_EQ(slot.post(R"({"ts":1e400})", 100).status, 400);

  // Any valid JSON is stored, an array included, and an array comes back exactly as posted, with
  // no fields added.
  EXPECT_EQ(slot.post("[1,2]", 100).body, R"({"ok":true})");
  EXPECT_EQ(slot.get(105).body, "[1,2]");

  // An object gets _age_seconds, _received_at and working appended. At 130, a ts of 90 is 30
  // seconds old and _received_at is the post time, 100. At 50, before ts, the age clamps to 0.
  slot.post(R"({"mpn":"X","stage":"s","ts":90})", 100);
  EXPECT_EQ(slot.get(130).body,
            R"({"mpn":"X","stage":"s","ts":90,"_age_seconds":30,"_received_at":100,"working":true})");
  EXPECT_EQ(slot.get(50).body,
            R"({"mpn":"X","stage":"s","ts":90,"_age_seconds":0,"_received_at":100,"working":true})");
  // The page shows the agent at work by the server's own rule: a heartbeat
  // 40 seconds old is still live, one over a minute old is not.
  EXPECT_EQ(Json::parse(slot.get(140).body)["working"], true);
  // 161 − 90 = 71 seconds is past the 60-second limit, so working turns false. At 140, the age of
  // 50 was still within it.
  EXPECT_EQ(Json::parse(slot.get(161).body)["working"], false);
  // An mpn that is not a string counts as no chip, so working is false even at time 100 and with
  // no ts.
  slot.post(R"({"mpn":7,"stage":"s"})", 100);
  EXPECT_EQ(Json::parse(slot.get(100).body)["working"], false);
}

// Work needs a non-empty mpn, an age of at most 60 (60 passes, 61 fails) and a busy stage. Done,
// idle and THUMBNAILS READY are idle in any case and with spaces around them. A stage that only
// begins with done, such as done — next chip, still counts as work.
TEST(HeartbeatRecord, WorkIsANamedChipAtABusyStageWithinAMinute) {
  struct Case {
    const char* mpn;
    const char* stage;
    std::uint64_t age;
    bool working;
  };
  const Case cases[] = {
      {"X", "downloading STEP", 0, true},  {"X", "downloading STEP", 60, true}, {"X", "downloading STEP", 61, false},
      {"", "downloading STEP", 0, false},  {"X", " Done ", 0, false},          {"X", "idle", 0, false},
      {"X", "THUMBNAILS READY", 0, false}, {"X", "", 0, false},                {"X", "done — next chip", 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(heartbeat_shows_work(c.mpn, c.stage, c.age), c.working) << c.mpn << " / " << c.stage << " / " << c.age;
}

}  // namespace
}  // namespace pw
