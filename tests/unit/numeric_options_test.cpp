// Every option of the command tree that takes a number refuses values it
// cannot hold: negatives (which would wrap to huge unsigned values), values
// beyond its type, and values whose use downstream would overflow (a wait in
// seconds turned into milliseconds). The options are found by walking the
// real tree, so a numeric option added later is covered without a new row.
#include <gtest/gtest.h>

#include <algorithm>

#include <CLI/CLI.hpp>

#include "cli/command_tree.h"
#include "cli/run.h"

namespace pw::cli {
namespace {

struct OptionUse {
  std::vector<std::string> prefix;  // the command path and every other required argument
  std::string name;                 // --port
};

// The command path followed by a stand-in value for each required argument
// other than `skip`.
std::vector<std::string> required_arguments(const CLI::App* app, const CLI::Option* skip) {
  std::vector<std::string> args;
  for (const CLI::Option* opt : app->get_options()) {
    if (opt == skip || !opt->get_required()) continue;
    if (opt->get_positional()) args.push_back("X");
    else args.insert(args.end(), {"--" + opt->get_lnames().front(), "x"});
  }
  return args;
}

void collect(const CLI::App* app, std::vector<std::string> path, std::vector<OptionUse>& out) {
  for (const CLI::Option* opt : app->get_options()) {
    if (opt->get_positional() || opt->get_lnames().empty() || opt->get_items_expected_min() == 0) continue;
    const std::string name = "--" + opt->get_lnames().front();
    if (name == "--help" || name == "--version") continue;
    std::vector<std::string> prefix = path;
    for (auto& arg : required_arguments(app, opt)) prefix.push_back(std::move(arg));
    out.push_back({prefix, name});
  }
  for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
    auto child = path;
    child.push_back(sub->get_name());
    collect(sub, child, out);
  }
}

std::optional<std::string> parse_with(const OptionUse& use, const std::string& value) {
  auto args = use.prefix;
  args.insert(args.end(), {use.name, value});
  return usage_error(args);
}

// The options whose value must be a number: "abc" is refused, "7" taken.
std::vector<OptionUse> numeric_options() {
  CLI::App app;
  CommandTree tree(app);
  build_command_tree(tree);
  std::vector<OptionUse> all;
  collect(&app, {}, all);
  std::vector<OptionUse> numeric;
  for (const auto& use : all)
    if (parse_with(use, "abc") && !parse_with(use, "7")) numeric.push_back(use);
  return numeric;
}

std::string describe(const OptionUse& use) {
  std::string text;
  for (const auto& word : use.prefix) text += word + " ";
  return text + use.name;
}

TEST(NumericOptions, OutOfRangeValuesAreUsageErrors) {
  auto options = numeric_options();
  std::vector<std::string> found;
  for (const auto& use : options) found.push_back((use.prefix.empty() ? "" : use.prefix.front()) + " " + use.name);
  // The walk sees the numeric options the tree is known to have.
  for (const char* expected : {"serve --port", "app --port", "refetch --timeout"})
    EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end()) << expected;

  const char* refused[] = {
      "-5", "-1", "1.5", "0x", "",
      "18446744073709551611",   // -5 as an unsigned 64-bit value
      "18446744073709551616",   // one beyond 64 bits
      "18446744073709552",      // seconds whose milliseconds no longer fit in 64 bits
      "99999999999999999999999",
  };
  for (const auto& use : options) {
    for (const char* value : refused)
      EXPECT_TRUE(parse_with(use, value).has_value()) << describe(use) << " " << value;
    EXPECT_FALSE(parse_with(use, "1").has_value()) << describe(use);
  }
}

TEST(NumericOptions, EachOptionKeepsItsOwnBounds) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"serve", "--port", "0"}, true},
      {{"serve", "--port", "65535"}, true},
      {{"serve", "--port", "65536"}, false},
      {{"app", "--port", "70000"}, false},
      {{"refetch", "X", "--format", "all", "--source", "mouser", "--timeout", "180"}, true},
      {{"refetch", "X", "--format", "all", "--source", "mouser", "--timeout", "604800"}, true},   // a week
      {{"refetch", "X", "--format", "all", "--source", "mouser", "--timeout", "604801"}, false},
      {{"refetch", "X", "--format", "all", "--source", "mouser", "--timeout", "0"}, false},  // waits for nothing
  };
  for (const auto& [args, accepted] : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(!usage_error(args).has_value(), accepted) << line << usage_error(args).value_or("");
  }
}

}  // namespace
}  // namespace pw::cli
