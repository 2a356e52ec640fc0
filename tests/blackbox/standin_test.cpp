// The stand-in program that plays ruvo-desktop and the sibling tools, run as
// a real child process the way the program under test runs it.
#include <gtest/gtest.h>

#include <sstream>

#include "desktop_bridge/bridge_client.h"
#include "support/sandbox.h"
#include "tools/sibling_tools.h"

namespace pw::test {
namespace {

TEST(Standin, DesktopPullFileCopiesFromTheLaptopAndAnswersThePath) {
  Sandbox sb;
  sb.desktop_serves_pull_file();
  // Paths given to pull_file resolve under desktop_dir, so Downloads/ul_ABC.zip names this file.
  sb.write(sb.desktop_dir() / "Downloads" / "ul_ABC.zip", "PK\x03\x04 zip bytes");
  std::ostringstream out_text, err_text;
  Reporter out(out_text);
  BridgeClient client(sb.runner(), out, err_text, BridgeSettings{"pup", std::nullopt});

  auto pulled = client.pull_file("Downloads/ul_ABC.zip", (sb.root() / "incoming").string());
  ASSERT_TRUE(pulled) << pulled.error().message();
  // The copy lands in the saveTo folder under its base name, and on success the bridge writes
  // nothing to either stream.
  EXPECT_EQ(*pulled, (sb.root() / "incoming" / "ul_ABC.zip").string());
  EXPECT_EQ(slurp(*pulled), "PK\x03\x04 zip bytes");
  EXPECT_EQ(out_text.str() + err_text.str(), "");

  auto calls = sb.standin_calls("ruvo-desktop");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{
                          "pull_file", R"({"filePaths":["Downloads/ul_ABC.zip"],"saveTo":")" +
                                           (sb.root() / "incoming").string() + "\"}"}));

  // A file that is not on the laptop is a gap in the test, reported loudly.
  auto missing = client.pull_file("Downloads/none.zip", (sb.root() / "incoming").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("ruvo-desktop pull_file failed: standin ruvo-desktop: cannot copy"),
            std::string::npos)
      << missing.error().message();
}

TEST(Standin, NonZeroExitWithStandardError) {
  Sandbox sb;
  sb.add_standin("ruvo-tally");
  sb.add_standin("ruvo-desktop");
  // * stands in for the chip folder that tally_check passes, and {{arg.2}} puts that second
  // argument after the program name into the error text.
  sb.standin_rule(StandinRule("ruvo-tally").args({"check", "*", "--json-only"}).exit(3).err("tally: {{arg.2}} broken\n"));
  // {{json.sessionId}} is filled from the sessionId member of the JSON argument the bridge sends.
  sb.standin_rule(desktop_rule("browser_navigate").exit(2).err("no window for {{json.sessionId}}\n"));

  auto tally = sb.runner()(tools::tally_check(sb.chip_dir("ABC")));
  ASSERT_TRUE(tally);
  EXPECT_EQ(tally->exit_code, 3);
  EXPECT_EQ(tally->out, "");
  EXPECT_EQ(tally->err, "tally: " + sb.chip_dir("ABC").string() + " broken\n");

  std::ostringstream out_text, err_text;
  Reporter out(out_text);
  BridgeClient client(sb.runner(), out, err_text, BridgeSettings{"pup", std::nullopt});
  auto r = client.browser_call("navigate", {{"sessionId", "ruvo-partwell-scrape"}, {"url", "about:blank"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "ruvo-desktop browser_navigate failed: no window for ruvo-partwell-scrape\n");

  // Not installed at all: the start failure of the process module.
  auto absent = sb.runner()({"ruvo-glyphcast-nowhere", "once", "ABC"});
  // A program missing from PATH yields an error, not a result with an exit code.
  EXPECT_FALSE(absent);
}

TEST(Standin, RulesInOrderWithUseLimitsAndARecordedLog) {
  Sandbox sb;
  sb.add_standin("ruvo-desktop");
  sb.add_standin("ruvo-glyphcast");
  sb.standin_rule(desktop_rule("status").times(1).out(R"({"clients":0})"));
  sb.standin_rule(desktop_rule("status").out(R"({"clients":2})"));
  // {{arg.2}} is the second argument after the program name, ABC in the call below.
  sb.standin_rule(StandinRule("ruvo-glyphcast").args({"once", "**"}).out("rendered {{arg.2}}\n"));

  std::ostringstream out_text, err_text;
  Reporter out(out_text);
  BridgeClient client(sb.runner(), out, err_text, BridgeSettings{});
  EXPECT_FALSE(client.desktop_connected());  // first rule, used up after one call
  EXPECT_TRUE(client.desktop_connected());   // through `timeout`, found on the sandbox's PATH
  EXPECT_EQ(sb.runner()({"ruvo-glyphcast", "once", "ABC"})->out, "rendered ABC\n");

  auto unknown = sb.runner()({"ruvo-desktop", "bridge_list"});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->exit_code, 97);
  EXPECT_EQ(unknown->err, "standin ruvo-desktop: no rule for: ruvo-desktop bridge_list\n");

  using Calls = std::vector<std::vector<std::string>>;
  EXPECT_EQ(sb.standin_calls("ruvo-desktop"), (Calls{{"status"}, {"status"}, {"bridge_list"}}));
  EXPECT_EQ(sb.standin_calls("ruvo-glyphcast"), (Calls{{"once", "ABC"}}));
  EXPECT_TRUE(sb.standin_calls("ruvo-step").empty());
}

TEST(Standin, JsonMembersSelectTheRuleAndFillTheReply) {
  Sandbox sb;
  sb.add_standin("ruvo-desktop");
  // This rule needs --target desk and a sessionId of ruvo-partwell; {{json.n}} inserts the number
  // as is and {{esc:json.note}} inserts the string escaped for JSON, so the quotes in a "b"
  // survive.
  sb.standin_rule(desktop_rule_on("desk", "nbrowser_list_tabs").json({{"sessionId", "ruvo-partwell"}})
                      .out(R"({"tabs":[{"tabId":{{json.n}},"url":"{{esc:json.note}}"}]})"));
  sb.standin_rule(desktop_rule("nbrowser_list_tabs").out(R"({"tabs":[]})"));

  auto run = [&](std::vector<std::string> argv) { return sb.runner()(argv)->out; };
  EXPECT_EQ(run({"ruvo-desktop", "--target", "desk", "nbrowser_list_tabs",
                 R"({"sessionId":"ruvo-partwell","n":4,"note":"a \"b\""})"}),
            R"({"tabs":[{"tabId":4,"url":"a \"b\""}]})");
  // A different sessionId falls through to the plain rule, and so does the right sessionId sent
  // without --target.
  EXPECT_EQ(run({"ruvo-desktop", "--target", "desk", "nbrowser_list_tabs", R"({"sessionId":"other"})"}),
            R"({"tabs":[]})");
  EXPECT_EQ(run({"ruvo-desktop", "nbrowser_list_tabs", R"({"sessionId":"ruvo-partwell"})"}), R"({"tabs":[]})");
}

}  // namespace
}  // namespace pw::test
