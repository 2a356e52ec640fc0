// An MPN becomes a directory and the stem of file names, so every command
// that takes one must refuse a name that would leave the library (or break a
// file name) before it writes anything anywhere.
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "support/fixture_files.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

// Every path below the sandbox, so a run that writes anything shows up.
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    paths.insert(fs::relative(it->path(), root).string());
  return paths;
}

// Each command line with "@" where the MPN goes.
const std::vector<std::vector<std::string>>& commands_taking_an_mpn() {
  static const std::vector<std::vector<std::string>> commands = {
      {"status", "@"},
      {"done", "--mpn", "@"},
      {"gate", "--mpn", "@"},
      {"heartbeat", "@", "mouser empty"},
      {"next-source", "@"},
      {"import", "in/part.step", "--mpn", "@"},
      {"pull", "C:\\Downloads\\part.step", "--mpn", "@"},
      {"backfill-provenance", "--mpn", "@"},
      {"pdf-check", "--mpn", "@", "--repair"},
      {"pup-pdf-fetch", "@", "--pdf-url", "https://example.invalid/a.pdf"},
      {"cse", "@"},
      {"fetch", "@", "--project", "p"},
      {"wiki-fetch", "@"},
      {"refetch", "@", "--format", "step", "--source", "mouser"},
      {"mfr-probe", "@"},
      {"scrape", "navigate", "@", "https://example.invalid/"},
      {"scrape", "eval", "@", "1"},
      {"scrape", "screenshot", "@"},
      {"scrape", "open", "@", "https://example.invalid/"},
      {"describe", "@", "a chip"},
      {"enrich", "@"},
      {"pinmine", "@"},
      {"validate", "@"},
      {"thumbnails", "--mpn", "@"},
      {"plan", "GOOD1", "@"},
      {"project", "add", "p", "@"},
  };
  return commands;
}

std::vector<std::string> with_mpn(const std::vector<std::string>& command, const std::string& mpn) {
  std::vector<std::string> args = command;
  for (auto& a : args)
    if (a == "@") a = mpn;
  return args;
}

TEST(HostileMpn, EveryCommandRefusesAndWritesNothing) {
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"parent", "../x"},
      {"slash", "a/b"},
      {"dotdot", ".."},
      {"dot", "."},
      {"empty", ""},
      {"option-like", "-rf"},
      {"control", "ab\x01" "cd"},
      {"newline", "ab\ncd"},
      {"escape", "ab\x1b[2J"},
      {"absolute", "/tmp/partwell-hostile"},
      {"too-long", std::string(300, 'A')},
  };
  Sandbox sb;
  sb.write("in/part.step", step_text());
  // A library and a config that already hold something, as a user's would.
  sb.write_chip_file("GOOD1", "GOOD1.step", step_text());
  const auto before = tree_of(sb.root());

  for (const auto& [label, mpn] : hostile) {
    for (const auto& command : commands_taking_an_mpn()) {
      // "" is the heartbeat's placeholder for "no chip"; it stays accepted.
      if (mpn.empty() && command[0] == "heartbeat") continue;
      auto args = with_mpn(command, mpn);
      auto r = sb.run(args);
      std::string shown = fmt::format("{} with {}", fmt::join(command, " "), label);
      // The parser refuses what reads as an option (2); every other refusal
      // names the MPN (1).
      if (r.exit_code == 2) {
        EXPECT_EQ(mpn.front(), '-') << shown << "\n" << r.err;
      } else {
        EXPECT_EQ(r.exit_code, 1) << shown << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("Error: invalid MPN \""), std::string::npos) << shown << "\n" << r.err;
      }
      EXPECT_EQ(tree_of(sb.root()), before) << shown << " wrote something";
    }
  }
  // "../x" and ".." lead into the sandbox root (checked above); the
  // absolute one leads elsewhere.
  EXPECT_FALSE(fs::exists("/tmp/partwell-hostile"));
}

TEST(HostileMpn, RefusalNamesTheMpnWithControlCharactersShown) {
  Sandbox sb;
  auto r = sb.run({"status", "ab\x01" "cd"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: invalid MPN \"ab\\x01cd\": it contains a control character\n");
  EXPECT_EQ(r.out, "");
}

TEST(HostileMpn, NameInferredFromAFileIsCheckedToo) {
  Sandbox sb;
  auto file = sb.write("in/TPS\x01" "62840.step", step_text());
  auto r = sb.run({"import", file.string()});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("invalid MPN"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(sb.library()));
}

TEST(HostileMpn, HeartbeatPlaceholdersStillWork) {
  Sandbox sb;
  for (const std::string mpn : {"", "ZZZ"}) {
    auto r = sb.run({"heartbeat", mpn, "probing mouser"});
    EXPECT_EQ(r.exit_code, 0) << mpn << "\n" << r.err;
    EXPECT_NE(r.out.find("OK: heartbeat " + mpn + " → probing mouser"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace pw::test
