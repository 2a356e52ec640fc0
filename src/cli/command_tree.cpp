/*
 * Keeps what CLI11 itself does not track: a one-line summary per command for help listings, the
 * action each command runs, and the chip-name checks tied to a command's arguments. The
 * constructor installs a SummaryFormatter on the root that shares the summaries map with the tree,
 * so summaries recorded by later add() calls reach help output. Register code calls add(), the
 * argument helpers and on_run(). After parsing, selected() gives the command whose checks and
 * action are then looked up. The stored checks hold references to the bound variables, so those
 * variables must outlive the tree.
 */
#include "cli/command_tree.h"

#include <fmt/format.h>

#include "library/library_root.h"

namespace pw::cli {

namespace {

// Lists each command by its one-line summary; the long description is shown
// only in that command's own help.
class SummaryFormatter : public CLI::Formatter {
 public:
  explicit SummaryFormatter(std::shared_ptr<std::map<const CLI::App*, std::string>> summaries)
      : summaries_(std::move(summaries)) {
    column_width(26);
  }

  // A command registered through CommandTree::add is listed by its summary; any other subcommand
  // falls back to its CLI11 description.
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    auto it = summaries_->find(sub);
    CLI::detail::format_help(out, sub->get_display_name(true),
                             it != summaries_->end() ? it->second : sub->get_description(), column_width_);
    return out.str();
  }

  // Usage lines name the whole command ("ruvo-partwell project create").
  std::string make_usage(const CLI::App* app, std::string name) const override {
    // Prepends each ancestor's name, so a "create" under "project" under the root prints as the
    // root's name followed by "project create"; the name CLI11 passes in is ignored.
    std::string path = app->get_name();
    for (const CLI::App* p = app->get_parent(); p; p = p->get_parent()) path = p->get_name() + " " + path;
    (void)name;
    return CLI::Formatter::make_usage(app, path);
  }

 private:
  // Shared with the owning CommandTree, which keeps filling it after this formatter is installed.
  std::shared_ptr<std::map<const CLI::App*, std::string>> summaries_;
};

}  // namespace

CommandTree::CommandTree(CLI::App& root)
    : root_(root), summaries_(std::make_shared<std::map<const CLI::App*, std::string>>()) {
  root_.formatter(std::make_shared<SummaryFormatter>(summaries_));
}

CLI::App* CommandTree::add(CLI::App& parent, const std::string& name, const std::string& summary,
                           const std::string& description) {
  // CLI11's description gets the long text when one is given, else the summary; the summary is
  // stored separately, keyed by the new command's pointer.
  CLI::App* cmd = parent.add_subcommand(name, description.empty() ? summary : description);
  (*summaries_)[cmd] = summary;
  return cmd;
}

void CommandTree::on_run(CLI::App* command, Action action) { actions_[command] = std::move(action); }

// CLI11 reports the parsed subcommands of each level; the walk follows the first one down until a
// level has none, so with no subcommand given the root itself comes back.
const CLI::App* CommandTree::selected() const {
  const CLI::App* current = &root_;
  while (true) {
    auto chosen = current->get_subcommands();
    if (chosen.empty()) return current;
    current = chosen.front();
  }
}

// Null when no action was attached, as for a group given without a subcommand.
const Action* CommandTree::action_for(const CLI::App* command) const {
  auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : &it->second;
}

namespace {

// The MPN is checked, then where its folder leads: a chip folder that is a
// link out of the library is refused before any command reads or writes
// through it.
Status check_chip_argument(const std::string& mpn) {
  // The MPN is validated first, so a path is only built from a name check_mpn accepted.
  if (Status valid = check_mpn(mpn); !valid) return valid;
  return check_chip_dir_inside_library(chip_dir(library_root(), mpn));
}

}  // namespace

CLI::Option* CommandTree::mpn_positional(CLI::App* cmd, std::string& target, const std::string& help,
                                         std::vector<std::string> placeholders) {
  // The check reads `target` by reference when check_mpn_arguments runs, so it sees the parsed
  // value; a value equal to one of the placeholders is accepted without the folder check.
  mpn_checks_[cmd].push_back([&target, placeholders = std::move(placeholders)]() -> Status {
    for (const auto& p : placeholders)
      if (target == p) return success();
    return check_chip_argument(target);
  });
  return positional(cmd, "MPN", target, help);
}

CLI::Option* CommandTree::mpn_option(CLI::App* cmd, const std::string& flag, OptionalText& target,
                                     const std::string& help) {
  // Checked only when the option was given; an explicitly given empty value is still checked.
  mpn_checks_[cmd].push_back([&target]() -> Status { return target.given() ? check_chip_argument(target.value) : success(); });
  return optional_option(cmd, flag, target, help, "MPN");
}

CLI::Option* CommandTree::mpn_list(CLI::App* cmd, const std::string& name, std::vector<std::string>& target,
                                   const std::string& help) {
  // An empty list passes; otherwise the first failing MPN's status is returned.
  mpn_checks_[cmd].push_back([&target]() -> Status {
    for (const auto& mpn : target)
      if (Status ok = check_chip_argument(mpn); !ok) return ok;
    return success();
  });
  // Unlike mpn_positional, this list is not marked required, so zero MPNs parse.
  return cmd->add_option(name, target, help)->type_name("");
}

Status CommandTree::check_mpn_arguments(const CLI::App* command) const {
  // Checks run in registration order, and the first refusal stops the rest; a command with none
  // registered passes.
  auto it = mpn_checks_.find(command);
  if (it == mpn_checks_.end()) return success();
  for (const auto& check : it->second)
    if (Status ok = check(); !ok) return ok;
  return success();
}

CLI::Option* positional(CLI::App* cmd, const std::string& name, std::string& target, const std::string& help) {
  return cmd->add_option(name, target, help)->required()->type_name("");
}

CLI::Option* text_option(CLI::App* cmd, const std::string& flag, std::string& target, const std::string& help,
                         const std::string& value_name) {
  return cmd->add_option(flag, target, help)->type_name("<" + value_name + ">");
}

CLI::Option* flag_option(CLI::App* cmd, const std::string& flag, bool& target, const std::string& help) {
  // Repeating a flag is a usage error like repeating any other option.
  return cmd->add_flag(flag, target, help)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* optional_option(CLI::App* cmd, const std::string& flag, OptionalText& target, const std::string& help,
                             const std::string& value_name) {
  // The option pointer is kept so OptionalText::given can ask how often it was seen.
  target.option = text_option(cmd, flag, target.value, help, value_name);
  return target.option;
}

}  // namespace pw::cli
