// `help <command path>` for every command of the tree, whatever arguments
// the command itself requires.
#include <gtest/gtest.h>

#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/command_tree.h"
#include "cli/run.h"

namespace pw::cli {
namespace {

// Walks the tree depth first. Each subcommand's full path is appended before the paths of its
// children. The lambda accepts every subcommand, so none is filtered out.
void collect_paths(const CLI::App* app, std::vector<std::string> path, std::vector<std::vector<std::string>>& out) {
  for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
    auto child = path;
    child.push_back(sub->get_name());
    out.push_back(child);
    collect_paths(sub, child, out);
  }
}

// Builds the program's real command tree on a fresh app, the same way the program does, and
// returns every path in it.
std::vector<std::vector<std::string>> every_command_path() {
  CLI::App app;
  CommandTree tree(app);
  build_command_tree(tree);
  std::vector<std::vector<std::string>> paths;
  collect_paths(&app, {}, paths);
  return paths;
}

// argv[0] is the program name that the usage lines print. The c_str pointers stay valid because
// args outlives the call to run.
int run_args(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::vector<const char*> argv{"ruvo-partwell"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  int code = run(static_cast<int>(argv.size()), argv.data(), o, e);
  out = o.str();
  err = e.str();
  return code;
}

TEST(HelpCommand, PrintsTheHelpOfEveryCommandPath) {
  auto paths = every_command_path();
  // The lower bound keeps the loop from passing with nothing to check if the tree comes out empty.
  ASSERT_GT(paths.size(), 30u);
  for (const auto& path : paths) {
    std::vector<std::string> args{"help"};
    args.insert(args.end(), path.begin(), path.end());
    std::string out, err;
    std::string joined = fmt::format("{}", fmt::join(path, " "));
    EXPECT_EQ(run_args(args, out, err), 0) << joined << "\n" << err;
    EXPECT_EQ(err, "") << joined;
    // The same text as `<path> --help`, whose usage line names the path.
    EXPECT_NE(out.find("ruvo-partwell " + joined), std::string::npos) << joined << "\n" << out;
    std::string direct_out, direct_err;
    auto direct = path;
    direct.push_back("--help");
    EXPECT_EQ(run_args(direct, direct_out, direct_err), 0) << joined;
    EXPECT_EQ(out, direct_out) << joined;
  }
}

TEST(HelpCommand, UnknownNameIsAUsageErrorWithASuggestion) {
  std::string out, err;
  // Exit code 2 marks a usage error. The misspelt "creat" must be named in the message, along with
  // the nearest real subcommand as a suggestion.
  EXPECT_EQ(run_args({"help", "project", "creat"}, out, err), 2);
  EXPECT_NE(err.find("unrecognized subcommand 'creat'"), std::string::npos) << err;
  EXPECT_NE(err.find("'create'"), std::string::npos) << err;
}

}  // namespace
}  // namespace pw::cli
