/*
 * Builds the command-line parser afresh on each call: program flags, the command tree, and a root
 * `help` command. It then either parses without running anything, to report a usage error, or
 * parses, dispatches and runs the selected command. On a parse error it walks the raw arguments
 * again to suggest the closest known subcommand or long option. A `help` path can arrive before
 * parsing, as the parsed `help` command, or during validation, and each time it is resolved by the
 * same subcommand lookup.
 */
#include "cli/run.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/command_tree.h"
#include "cli/suggest.h"
#include "core/build_config.h"


namespace pw::cli {

namespace {

// Exit status shared by every usage error and by a failed `help` lookup; failed commands return 1
// instead.
constexpr int kUsageError = 2;

// Names of all direct subcommands (the filter accepts every one), used as candidates for typo
// suggestions.
std::vector<std::string> subcommand_names(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  return names;
}

// Exact, case-sensitive name match among direct subcommands only, or nullptr. The const_cast
// reaches the overload that returns mutable pointers, which callers use to walk the tree.
CLI::App* find_subcommand(const CLI::App* app, const std::string& name) {
  for (CLI::App* sub : const_cast<CLI::App*>(app)->get_subcommands([](CLI::App*) { return true; }))
    if (sub->get_name() == name) return sub;
  return nullptr;
}

// Each long name of each option gets "--" prefixed, so it compares directly with a typed token
// such as "--prot".
std::vector<std::string> long_option_names(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app->get_options())
    for (const auto& n : opt->get_lnames()) names.push_back("--" + n);
  return names;
}

// Walks the arguments the way the parser does and, at the first command or
// option name it does not know, proposes the closest known one.
std::string typo_tip(CLI::App& root, int argc, const char* const argv[]) {
  const CLI::App* current = &root;
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) {
    std::string token = argv[i];
    // After "--" every token is positional, so nothing later can be a mistyped name.
    if (token == "--") return "";
    if (token.starts_with("--")) {
      // For "--port=80" only "--port" is looked up.
      std::string name = token.substr(0, token.find('='));
      const CLI::Option* opt = current->get_option_no_throw(name);
      if (!opt) {
        auto best = closest_name(name, long_option_names(current));
        return best ? fmt::format("a similar option exists: '{}'", *best) : "";
      }
      // A value given as a separate token is skipped so it is not read as a command word: in
      // "serve --port 80", "80" is passed over.
      if (opt->get_items_expected_min() > 0 && token.find('=') == std::string::npos) ++i;
      continue;
    }
    // Short options are neither checked nor suggested.
    if (token.starts_with('-')) continue;
    // Descending means later options and words are matched against this command.
    if (const CLI::App* sub = find_subcommand(current, token)) {
      current = sub;
      continue;
    }
    // An unknown word draws a suggestion only where subcommands exist; on a leaf it is taken as a
    // positional and the scan goes on.
    if (!current->get_subcommands([](const CLI::App*) { return true; }).empty()) {
      auto best = closest_name(token, subcommand_names(current));
      return best ? fmt::format("a similar subcommand exists: '{}'", *best) : "";
    }
  }
  // Empty when nothing unknown was found or no candidate was close enough; callers then print no
  // tip.
  return "";
}

void print_usage_error(std::ostream& err, const std::string& message, const std::string& tip) {
  err << "error: " << message << "\n";
  if (!tip.empty()) err << "\n  tip: " << tip << "\n";
  err << "\nFor more information, try '--help'.\n";
}

// A command's Error: the message, then each cause on its own indented line under "Caused by:".
void print_failure(std::ostream& err, const Error& error) {
  err << "Error: " << error.message() << "\n";
  if (!error.causes().empty()) {
    err << "\nCaused by:\n";
    for (const auto& cause : error.causes()) err << "    " << cause << "\n";
  }
}

// `help [COMMAND]...`: the help of the named command, like `COMMAND --help`.
void add_help_command(CommandTree& tree, std::vector<std::string>& path) {
  // The positional gathers any number of command words into `path`, which callers read after
  // parsing; the empty type name keeps a type placeholder out of the help text.
  CLI::App* help = tree.add(tree.root(), "help", "Print this message or the help of the given subcommand(s)");
  help->add_option("COMMAND", path, "The command whose help to print")->type_name("");
}

// Descends from the root one name at a time; an empty path prints the root help. The first unknown
// name ends the walk with an Error whose only cause, when present, is the suggestion.
Status print_help_for(CommandTree& tree, const std::vector<std::string>& path, std::ostream& out) {
  CLI::App* current = &tree.root();
  for (const auto& name : path) {
    CLI::App* sub = find_subcommand(current, name);
    if (!sub) {
      auto best = closest_name(name, subcommand_names(current));
      Error e(fmt::format("unrecognized subcommand '{}'", name));
      return best ? e.caused_by(fmt::format("a similar subcommand exists: '{}'", *best)) : e;
    }
    current = sub;
  }
  out << current->help();
  return success();
}

int show_help(CommandTree& tree, const std::vector<std::string>& path, std::ostream& out, std::ostream& err) {
  Status shown = print_help_for(tree, path, out);
  if (shown) return 0;
  // The first cause, when present, is the suggestion and becomes the tip.
  print_usage_error(err, shown.error().message(), shown.error().causes().empty() ? "" : shown.error().causes()[0]);
  return kUsageError;
}

bool is_group(const CLI::App* app) { return !app->get_subcommands([](const CLI::App*) { return true; }).empty(); }

// The whole parser: program settings, every command, and `help`.
void build_parser(CLI::App& app, CommandTree& tree, std::vector<std::string>& help_path) {
  // CLI11 reports this flag by throwing CallForVersion, which run catches.
  app.set_version_flag("-V,--version", std::string("ruvo-partwell ") + PARTWELL_VERSION, "Print version");
  app.set_help_flag("-h,--help", "Print help");
  // Giving an option twice is a parse error, not last-one-wins; this is set before the commands
  // are built so the options they add inherit it.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  build_command_tree(tree);
  // Added after the tree, so `help` sits at the root beside the other commands.
  add_help_command(tree, help_path);
}

}  // namespace

// A fresh parser for each call, so no parse state carries over from an earlier one.
std::optional<std::string> usage_error(const std::vector<std::string>& args, bool accept_bare_command) {
  CLI::App app{"Download manufacturer STEP/footprint/datasheet bundles via pup", "ruvo-partwell"};
  CommandTree tree(app);
  std::vector<std::string> help_path;
  build_parser(app, tree, help_path);
  // The parser expects a program name first; the pointers borrow from `args`, which outlives the
  // parse.
  std::vector<const char*> argv{"ruvo-partwell"};
  for (const auto& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Success&) {
    return std::nullopt;  // help and version
  } catch (const CLI::RequiredError& e) {
    // Only command words, no arguments at all: a mention of the command by
    // name ("then run `ruvo-partwell import`").
    std::size_t depth = 0;
    // Counts levels from the selected command up to the root: for ["scrape", "eval"] the depth is
    // 2, equal to the number of arguments, so only command words were given.
    for (const CLI::App* c = tree.selected(); c != &app; c = c->get_parent()) ++depth;
    if (accept_bare_command && depth > 0 && depth == args.size()) return std::nullopt;
    return std::string(e.what());
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    // The tip is appended in parentheses on the same line, unlike run, which prints it on a line
    // of its own.
    const std::string tip = typo_tip(app, static_cast<int>(argv.size()), argv.data());
    return tip.empty() ? message : message + " (" + tip + ")";
  }
  const CLI::App* chosen = tree.selected();
  // Only the top-level `help`. Its help text goes to a discarded stream just to validate the path.
  if (chosen->get_name() == "help" && chosen->get_parent() == &app) {
    std::ostringstream ignored;
    if (Status shown = print_help_for(tree, help_path, ignored); !shown) return shown.error().message();
    return std::nullopt;
  }
  // For example, a command group named without its sub-command.
  if (!tree.action_for(chosen) && !accept_bare_command)
    return fmt::format("'{}' needs one of its sub-commands", chosen->get_name());
  return std::nullopt;
}

int run(int argc, const char* const argv[], std::ostream& out, std::ostream& err) {
  CLI::App app{"Download manufacturer STEP/footprint/datasheet bundles via pup", "ruvo-partwell"};
  CommandTree tree(app);
  std::vector<std::string> help_path;
  build_parser(app, tree, help_path);

  // With no arguments, the root help goes to err and the run counts as a usage error.
  if (argc <= 1) {
    err << app.help();
    return kUsageError;
  }

  // `help <command path>` is answered before parsing: the parser would take
  // the path for the command's own arguments and ask for the required ones.
  if (std::string_view(argv[1]) == "help") {
    std::vector<std::string> path(argv + 2, argv + argc);
    // Any token starting with "-" (for example "help serve -h") leaves the line to the normal
    // parser.
    bool plain_path = std::none_of(path.begin(), path.end(), [](const std::string& t) { return t.starts_with('-'); });
    if (plain_path) return show_help(tree, path, out, err);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the command selected when the flag appeared: "serve -h" prints serve's help.
    out << tree.selected()->help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // typo_tip scans the raw argv on its own, apart from the parser's error.
    print_usage_error(err, e.what(), typo_tip(app, argc, argv));
    return kUsageError;
  }

  const CLI::App* chosen = tree.selected();
  // Reached when the shortcut above was skipped; help_path holds the words the parser collected.
  if (chosen->get_name() == "help" && chosen->get_parent() == &app) return show_help(tree, help_path, out, err);
  const Action* action = tree.action_for(chosen);
  if (!action) {
    // A command group without its sub-command.
    if (is_group(chosen)) err << chosen->help();
    return kUsageError;
  }

  // Argument checks run after parsing but before the action, and fail with 1, not the usage
  // status.
  if (Status named = tree.check_mpn_arguments(chosen); !named) {
    print_failure(err, named.error());
    return 1;
  }

  CommandContext ctx{Reporter(out), err, Machine::system()};
  try {
    Status result = (*action)(ctx);
    // Flushing first keeps the command's normal output ahead of the error text.
    out.flush();
    if (!result) {
      print_failure(err, result.error());
      return 1;
    }
  } catch (const std::exception& e) {
    // Nothing is expected to throw; if something does, fail like any command.
    out.flush();
    // Any escaping exception becomes an "internal error" failure with exit status 1.
    print_failure(err, Error(fmt::format("internal error: {}", e.what())));
    return 1;
  }
  return 0;
}

}  // namespace pw::cli
