// The command tree: every command and sub-command with its arguments, and the
// action each runs. Register functions (one file per command group) add
// commands and attach a thin action that calls into plain functions.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/error.h"
#include "core/machine.h"
#include "core/reporter.h"

namespace pw::cli {

// What an action may touch of the invocation: its two output streams and the
// machine (child processes, the clock, pauses), built once per invocation.
struct CommandContext {
  Reporter out;        // standard output, the agent's channel
  std::ostream& err;   // progress notes of long waits
  Machine machine;
};

using Action = std::function<Status(CommandContext&)>;

// An optional text option: `given` tells absent from empty.
struct OptionalText {
  std::string value;
  CLI::Option* option = nullptr;
  bool given() const { return option && option->count() > 0; }
  std::optional<std::string> get() const { return given() ? std::optional<std::string>(value) : std::nullopt; }
};

class CommandTree {
 public:
  explicit CommandTree(CLI::App& root);

  CLI::App& root() { return root_; }

  // Adds a command below `parent`. `summary` is its line in the parent's
  // command list; `description` (when given) heads its own help.
  CLI::App* add(CLI::App& parent, const std::string& name, const std::string& summary,
                const std::string& description = "");

  // The action run when this command is the one selected.
  void on_run(CLI::App* command, Action action);

  // After parsing: the deepest selected command (the root when none).
  const CLI::App* selected() const;
  const Action* action_for(const CLI::App* command) const;

  // Arguments that name a chip. Their values become paths, so each given
  // value must pass check_mpn, and its chip folder must lie inside the
  // library (check_chip_dir_inside_library), before the command runs; a
  // refusal names the MPN or the folder and the command does nothing. `placeholders` are values accepted
  // as they are (the heartbeat's "" for "no chip").
  CLI::Option* mpn_positional(CLI::App* cmd, std::string& target, const std::string& help = "",
                              std::vector<std::string> placeholders = {});
  CLI::Option* mpn_option(CLI::App* cmd, const std::string& flag, OptionalText& target,
                          const std::string& help);
  CLI::Option* mpn_list(CLI::App* cmd, const std::string& name, std::vector<std::string>& target,
                        const std::string& help);
  // The check of every chip-naming argument given to `command`.
  Status check_mpn_arguments(const CLI::App* command) const;

 private:
  CLI::App& root_;
  std::map<const CLI::App*, Action> actions_;
  std::map<const CLI::App*, std::vector<std::function<Status()>>> mpn_checks_;
  std::shared_ptr<std::map<const CLI::App*, std::string>> summaries_;
};

// Builds the whole tree in the order the help lists it.
void build_command_tree(CommandTree& tree);

// Argument helpers, so every command spells options the same way: long names
// only, upper-case value names, each option at most once.
CLI::Option* positional(CLI::App* cmd, const std::string& name, std::string& target, const std::string& help = "");
CLI::Option* text_option(CLI::App* cmd, const std::string& flag, std::string& target, const std::string& help,
                         const std::string& value_name);
CLI::Option* flag_option(CLI::App* cmd, const std::string& flag, bool& target, const std::string& help);

CLI::Option* optional_option(CLI::App* cmd, const std::string& flag, OptionalText& target, const std::string& help,
                             const std::string& value_name);


}  // namespace pw::cli
