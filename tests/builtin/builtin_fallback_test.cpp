// Which program runs for a sibling tool: the tool itself when installed,
// else this program's built-in with the same arguments.
#include "core/environment.h"
#include "tools/builtin_fallback.h"

#include <gtest/gtest.h>

namespace pw::test {
namespace {

using tools::Argv;

TEST(BuiltinFallback, PicksTheToolOrTheBuiltin) {
  auto installed = [](const std::string& p) { return p == "ruvo-tally" || p == "ruvo-glyphcast"; };
  struct Case {
    std::optional<std::string> setting;
    Argv argv;
    Argv expected;
  };
  const std::vector<Case> cases = {
      // Installed tools run as themselves…
      {std::nullopt, {"ruvo-tally", "check", "/l/A", "--json-only"}, {"ruvo-tally", "check", "/l/A", "--json-only"}},
      {"", {"ruvo-glyphcast", "once", "A"}, {"ruvo-glyphcast", "once", "A"}},
      // …missing ones through the built-in, same arguments…
      {std::nullopt, {"ruvo-symbol", "render", "--file", "a", "--out", "b"},
       {"/opt/pw", "builtin", "ruvo-symbol", "render", "--file", "a", "--out", "b"}},
      {std::nullopt, {"ruvo-footprint", "render", "--file", "a", "--out", "b"},
       {"/opt/pw", "builtin", "ruvo-footprint", "render", "--file", "a", "--out", "b"}},
      // …and the setting forces the built-in even when the tool is there.
      {"builtin", {"ruvo-tally", "check", "/l/A", "--json-only"}, {"/opt/pw", "builtin", "ruvo-tally", "check", "/l/A", "--json-only"}},
      // "external" never falls back: the sibling program or nothing.
      {"external", {"ruvo-symbol", "render", "--file", "a", "--out", "b"}, {"ruvo-symbol", "render", "--file", "a", "--out", "b"}},
      // The datasheet extractor's built-in reads the pin table, with the same arguments.
      {std::nullopt, {"ruvo-pinmine", "extract", "/l/A", "--force", "--json-only", "--pdf", "/l/A/x.pdf"},
       {"/opt/pw", "builtin", "ruvo-pinmine", "extract", "/l/A", "--force", "--json-only", "--pdf", "/l/A/x.pdf"}},
      // Tools without a built-in are left alone, installed or not.
      {"builtin", {"ruvo-sfconvert", "convert", "x"}, {"ruvo-sfconvert", "convert", "x"}},
      {std::nullopt, {"ruvo-sfconvert", "convert", "x"}, {"ruvo-sfconvert", "convert", "x"}},
      {std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    tools::FallbackInputs in{c.setting, installed, "/opt/pw"};
    EXPECT_EQ(tools::with_builtin_fallback(c.argv, in), c.expected) << (c.argv.empty() ? "" : c.argv[0]);
  }
  // The sibling command lines themselves feed straight in.
  tools::FallbackInputs none{std::nullopt, [](const std::string&) { return false; }, ""};
  EXPECT_EQ(tools::with_builtin_fallback(tools::glyphcast_once("A"), none), (Argv{"ruvo-partwell", "builtin", "ruvo-glyphcast", "once", "A"}));
}

TEST(BuiltinFallback, SearchPathLookup) {
  EXPECT_TRUE(program_on_search_path("sh"));
  EXPECT_FALSE(program_on_search_path("ruvo-no-such-tool-here"));
  EXPECT_FALSE(program_on_search_path("/bin/sh"));  // a path is not a name on the search path
}

}  // namespace
}  // namespace pw::test
