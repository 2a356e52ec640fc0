// One ruvo-desktop call: its argument vector, the strict reading with its
// three failure wordings, the lenient delivery reading, and the `output`
// payload readers.
#include "desktop_bridge/desktop_call.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "desktop_bridge/bridge_reply.h"
#include "support/scripted_runner.h"

namespace pw::test {
namespace {

// The target flag and its value, when given, sit between the program name and the command, and
// with neither a target nor a JSON argument the vector holds only those two. The JSON argument
// becomes one final element in compact form, with the space inside the URL left as is.
TEST(DesktopCall, ArgumentVectorPutsTargetBeforeCommandAndJsonLast) {
  EXPECT_EQ(desktop_argv("bridge_list", std::nullopt, std::nullopt),
            (std::vector<std::string>{"ruvo-desktop", "bridge_list"}));
  EXPECT_EQ(desktop_argv("bridge_list", std::nullopt, "laptop"),
            (std::vector<std::string>{"ruvo-desktop", "--target", "laptop", "bridge_list"}));

  ScriptedRunner fake;
  // Any call starting with the program name gets a successful `{}` reply, which is enough for the
  // strict reading to pass so that the recorded vector can be checked.
  fake.on({"ruvo-desktop"}, finished("{}"));
  OrderedJson argument = {{"sessionId", "s"}, {"url", "https://x.test/a b"}};
  ASSERT_TRUE(run_desktop_call(fake.runner(), "browser_navigate", argument, "desk"));
  EXPECT_EQ(fake.calls()[0], (std::vector<std::string>{"ruvo-desktop", "--target", "desk", "browser_navigate",
                                                        R"({"sessionId":"s","url":"https://x.test/a b"})"}));
}

// A start failure and an unparsable stdout on exit 0 carry a cause, while a nonzero exit does not.
// A nonzero exit fails even with valid JSON on stdout, and its message appends stderr untrimmed,
// with the invalid byte swapped for the replacement sequence shown. Empty stdout on exit 0 counts
// as unparsable.
TEST(DesktopCall, FailureWordings) {
  struct Case {
    Result<ProcessOutput> answer;
    std::string message;
    bool has_cause;
  };
  const std::vector<Case> cases = {
      {system_error(ENOENT), "running ruvo-desktop pull_file", true},
      {finished("{\"ok\":true}", 2, "no such session\n"), "ruvo-desktop pull_file failed: no such session\n", false},
      {finished("", 1, "bad \xff byte"), "ruvo-desktop pull_file failed: bad \xEF\xBF\xBD byte", false},
      {finished("Segmentation fault", 0), "parsing ruvo-desktop pull_file stdout", true},
      {finished("", 0), "parsing ruvo-desktop pull_file stdout", true},
  };
  // A fresh fake for each case keeps each case's scripted answer and recorded calls apart.
  for (const auto& c : cases) {
    ScriptedRunner fake;
    fake.on({"ruvo-desktop"}, c.answer);
    auto r = run_desktop_call(fake.runner(), "pull_file", OrderedJson::object(), std::nullopt);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(!r.error().causes().empty(), c.has_cause) << c.message;
  }
  // The system's reason is kept as the cause of a start failure.
  ScriptedRunner fake;
  fake.on({"ruvo-desktop"}, system_error(ENOENT));
  auto r = run_desktop_call(fake.runner(), "status", std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{system_error(ENOENT).message()});
}

// The lenient reading ignores the exit code when stdout is JSON and returns it as is, even on exit
// 1. Any other stdout is wrapped in an object whose `ok` says whether the exit code was 0 and
// whose `raw` holds the text, with invalid bytes replaced. Only a failure to start is an error.
TEST(DesktopCall, DeliveryReadsWhateverStdoutSays) {
  struct Case {
    Result<ProcessOutput> answer;
    std::string reply;  // compact JSON, or the error message
    bool fails;
  };
  const std::vector<Case> cases = {
      {finished(R"({"bridgeConnected":false})", 1), R"({"bridgeConnected":false})", false},
      {finished("installed \xff", 0), R"({"ok":true,"raw":"installed )" "\xEF\xBF\xBD" R"("})", false},
      {finished("timeout waiting for KiCad", 3), R"({"ok":false,"raw":"timeout waiting for KiCad"})", false},
      {system_error(ENOENT), "ruvo-desktop unreachable: " + system_error(ENOENT).message(), true},
  };
  for (const auto& c : cases) {
    ScriptedRunner fake;
    fake.on({"ruvo-desktop"}, c.answer);
    auto r = run_delivery_call(fake.runner(), "send_files", {{"filePaths", {"/a.lbr"}}}, std::nullopt);
    if (c.fails) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.reply);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(to_compact_json(*r), c.reply);
    }
  }
}

// `output` is searched first only when it is a string that parses to an object holding the field.
// A field missing there, non-JSON text, an array or an already-parsed object all fall back to the
// top-level value. A null inside `output` still counts as found, and a reply that is not an object
// yields nothing.
TEST(BridgeReply, FieldInsideOutputFirstThenTopLevel) {
  struct Case {
    const char* reply;
    const char* field;  // compact JSON, "" when absent
  };
  const std::vector<Case> cases = {
      {R"({"output":"{\"tabId\":7}","tabId":1})", "7"},
      {R"({"output":"{\"other\":7}","tabId":1})", "1"},
      {R"({"output":"not json","tabId":1})", "1"},
      {R"({"output":"[1,2]","tabId":1})", "1"},
      {R"({"output":{"tabId":7},"tabId":1})", "1"},  // only text is parsed again
      {R"({"output":"{\"tabId\":null}"})", "null"},
      {R"({"ok":true})", ""},
      {R"([1])", ""},
  };
  for (const auto& c : cases) {
    auto field = reply_field(*parse_json(c.reply), "tabId");
    EXPECT_EQ(field ? to_compact_json(*field) : "", c.field) << c.reply;
  }
  EXPECT_EQ(to_compact_json(*parsed_output(*parse_json(R"({"output":"{\"a\":[1]}"})"))), R"({"a":[1]})");
  // Text in `output` that does not parse gives no value.
  EXPECT_FALSE(parsed_output(*parse_json(R"({"output":"{"})")));
}

}  // namespace
}  // namespace pw::test
