/*
 * Unit tests for the text helpers: percent encoding, and shell quoting checked against a real
 * shell. They also cover UTF-8 repair, validation and prefix cutting, case folding and trimming,
 * and the closest-command suggester.
 */
#include <gtest/gtest.h>

#include "cli/suggest.h"
#include "core/process.h"
#include "core/shell_word.h"
#include "core/text.h"

namespace pw {
namespace {

TEST(Text, PercentEncodeKeepsUnreservedOnly) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode("a/b#c d@e:f"), "a%2Fb%23c%20d%40e%3Af");
  // Non-ASCII text is encoded byte by byte from its UTF-8 form.
  EXPECT_EQ(percent_encode("é"), "%C3%A9");
}

TEST(Text, ShellWordsReachTheProgramAsTheyStand) {
  // Plain words stay readable; anything else is quoted, and a shell hands
  // the program exactly the text, running nothing.
  EXPECT_EQ(shell_word("TPS62840YBGR"), "TPS62840YBGR");
  EXPECT_EQ(shell_word("LT1763CS8#PBF"), "LT1763CS8#PBF");
  EXPECT_EQ(shell_word("AB CD"), "'AB CD'");
  EXPECT_EQ(shell_word(""), "''");
  const std::vector<std::string> words = {"X$(touch PWNED)", "Y`id`", "Z|id", "W&&id", "V>x", "it's", "a\\b",
                                          "#comment", "~root", "*", "a\nb", "\"q\"", "'", "$HOME", "AB CD", ""};
  for (const auto& w : words) {
    // printf %s prints its argument literally, so output equal to the word and an empty stderr
    // show the quoting held and nothing ran.
    auto echoed = run_captured({"sh", "-c", "printf %s " + shell_word(w)});
    ASSERT_TRUE(echoed) << w;
    EXPECT_EQ(echoed->out, w) << shell_word(w);
    EXPECT_EQ(echoed->err, "") << shell_word(w);
  }
}

TEST(Text, LossyUtf8AndPrefix) {
  // The invalid lead byte before "(" becomes one replacement character, and the valid sequence
  // after it is kept intact.
  EXPECT_EQ(lossy_utf8("ok\xC3(\xE2\x82\xAC"), "ok\xEF\xBF\xBD(\xE2\x82\xAC");
  EXPECT_TRUE(is_valid_utf8("Grüße €"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));  // overlong
  // A cut never splits a character: "é" is two bytes.
  EXPECT_EQ(utf8_prefix("aé", 2), "a");
  EXPECT_EQ(utf8_prefix("aé", 3), "aé");
}

TEST(Text, CaseAndTrim) {
  // ascii_lower leaves non-ASCII letters as they are, while unicode_lower folds them too.
  EXPECT_EQ(ascii_lower("MiXeD É"), "mixed É");
  EXPECT_EQ(unicode_lower("ÉCOLE.Example"), "école.example");
  EXPECT_EQ(trim("  a b \n"), "a b");
}

TEST(Suggest, ClosestCommand) {
  const std::vector<std::string> names = {"list", "status", "plan", "project", "pdf-check", "pull"};
  EXPECT_EQ(cli::closest_name("lsit", names), "list");
  EXPECT_EQ(cli::closest_name("projct", names), "project");
  EXPECT_EQ(cli::closest_name("pdfcheck", names), "pdf-check");
  // When no name is close enough, the result is an empty optional, which tests as false.
  EXPECT_FALSE(cli::closest_name("zzzz", names));
}

}  // namespace
}  // namespace pw
