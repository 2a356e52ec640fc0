// The command tree as the agent meets it: help, version, exit statuses and
// usage errors.
#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace pw::test {
namespace {

TEST(CommandLine, HelpListsEveryCommandInOrder) {
  Sandbox sb;
  // Asking for help is not a usage error, so it must exit 0; stderr is shown if it does not.
  auto r = sb.run({"--help"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> commands = {
      "plan",    "logins",    "cse",        "describe",  "enrich",   "pinmine",
      "fetch",   "wiki-fetch", "login",     "list",      "status",   "import",
      "pull",    "install",   "serve",      "app",       "heartbeat", "selfcheck",
      "hint",    "sources",   "gate",       "backfill-provenance", "mfr-probe", "next-source",
      "validate", "scrape",   "creds",      "done",      "pdf-check", "pup-pdf-fetch",
      "refetch", "dashboard", "thumbnails", "deliver", "project"};
  // Fixing the count makes an entry added to or dropped from this list fail here, instead of
  // quietly changing how many commands are checked.
  ASSERT_EQ(commands.size(), 35u);
  std::size_t pos = 0;
  for (const auto& c : commands) {
    // Each name must start an indented help line, two spaces in and followed by a space, so
    // "login" cannot match the "logins" line. Searching from pos makes the names appear in this
    // order.
    auto hit = r.out.find("\n  " + c + " ", pos);
    ASSERT_NE(hit, std::string::npos) << "missing or out of order: " << c << "\n" << r.out;
    // Stepping one past the match's newline stops the next search from finding this same line, but
    // it can still find the very next line.
    pos = hit + 1;
  }
}

TEST(CommandLine, VersionPrintsNameAndVersion) {
  Sandbox sb;
  // The long and short forms must print exactly the same text.
  for (const char* flag : {"--version", "-V"}) {
    auto r = sb.run({flag});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "ruvo-partwell 1.2.24\n");
  }
}

TEST(CommandLine, ExitStatusTable) {
  Sandbox sb;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  // Status 2 marks a usage error; an explicit help request, by flag or by the help command, exits
  // 0.
  const std::vector<Case> cases = {
      {{}, 2},                                             // no arguments: help, usage status
      {{"project"}, 2},                                    // a group without its sub-command
      {{"scrape"}, 2},
      {{"creds"}, 2},
      {{"dashboard"}, 2},
      {{"nosuchcommand"}, 2},
      {{"gate", "-m"}, 2},                                 // no single-letter options
      {{"gate", "--strict", "--strict"}, 2},               // a flag given twice
      {{"gate", "--mpn", "A", "--mpn", "B"}, 2},           // an option given twice
      {{"serve", "--port", "65536"}, 2},                   // out of range
      {{"serve", "--port", "-1"}, 2},
      {{"refetch", "X", "--source", "mouser"}, 2},          // --format is required
      {{"refetch", "X", "--format", "step", "--source", "mouser", "--timeout", "abc"}, 2},
      {{"import", "x.zip", "--source-url"}, 2},            // option without its value
      {{"heartbeat", "X"}, 2},                             // missing positional
      {{"status", "--help"}, 0},
      {{"help", "project"}, 0},
  };
  for (const auto& c : cases) {
    auto r = sb.run(c.args);
    std::string shown;
    // Joins the arguments with spaces for the failure message; the empty case shows as nothing.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exit_code, c.exit_code) << "args: " << shown << "\n" << r.out << r.err;
  }
}

TEST(CommandLine, GroupWithoutSubcommandShowsItsHelp) {
  Sandbox sb;
  auto r = sb.run({"project"});
  EXPECT_EQ(r.exit_code, 2);
  // A group's help goes to stderr. It is recognised by one of its sub-command names.
  EXPECT_NE(r.err.find("activate"), std::string::npos) << r.err;
}

TEST(CommandLine, MistypedCommandGetsASuggestion) {
  Sandbox sb;
  auto r = sb.run({"lsit"});
  EXPECT_EQ(r.exit_code, 2);
  // The suggestion appears in single quotes. It is checked for a top-level command, a sub-command
  // inside a group and a long option.
  EXPECT_NE(r.err.find("'list'"), std::string::npos) << r.err;
  r = sb.run({"project", "actvate", "x"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("'activate'"), std::string::npos) << r.err;
  r = sb.run({"gate", "--strcit"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("'--strict'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pw::test
