// Commands that scope the work: plan and the project group.
#include <memory>

#include "cli/commands.h"

namespace pw::cli {

void register_plan(CommandTree& tree) {
  CLI::App* cmd = tree.add(
      tree.root(), "plan",
      "Plan a batch: show the full queue and seed planned dashboard cards before any scraping; required first step",
      "PLAN a batch: show the user the full queue up front + seed planned-state dashboard cards, BEFORE any "
      "scraping. This is the required first step — browser-driving verbs (fetch/mfr-probe/scrape) REFUSE to run for "
      "an MPN that isn't in the active plan. That's the guardrail that stops freelancing");
  struct Args {
    std::vector<std::string> mpns;
    std::string name = "batch";
  };
  auto a = std::make_shared<Args>();
  cmd->add_option("MPNS", a->mpns, "The MPNs to source, in order")->type_name("");
  text_option(cmd, "--name", a->name, R"(Name the plan (defaults to "batch"). Becomes the active project)", "NAME")
      ->capture_default_str();
  tree.on_run(cmd, [a](CommandContext&) { return not_built("plan"); });
}

void register_project(CommandTree& tree) {
  CLI::App* group = tree.add(tree.root(), "project", "Manage projects",
                             "Manage projects — scope ruvo-partwell work to a named project so the dashboard shows "
                             "only the chips you care about right now");
  struct Args {
    std::string name, mpn, description;
  };
  auto a = std::make_shared<Args>();

  CLI::App* create = tree.add(*group, "create", "Create a new project");
  positional(create, "NAME", a->name);
  text_option(create, "--description", a->description, "Short description of the project", "DESCRIPTION");
  tree.on_run(create, [a](CommandContext&) { return not_built("project create"); });

  CLI::App* list = tree.add(*group, "list", "List all projects");
  tree.on_run(list, [a](CommandContext&) { return not_built("project list"); });

  CLI::App* show = tree.add(*group, "show", "Show chips in a project");
  positional(show, "NAME", a->name);
  tree.on_run(show, [a](CommandContext&) { return not_built("project show"); });

  CLI::App* add = tree.add(*group, "add", "Add an MPN to a project");
  positional(add, "NAME", a->name);
  positional(add, "MPN", a->mpn);
  tree.on_run(add, [a](CommandContext&) { return not_built("project add"); });

  CLI::App* remove = tree.add(*group, "remove", "Remove an MPN from a project");
  positional(remove, "NAME", a->name);
  positional(remove, "MPN", a->mpn);
  tree.on_run(remove, [a](CommandContext&) { return not_built("project remove"); });

  CLI::App* activate = tree.add(*group, "activate", "Set the active project (filters the dashboard)");
  positional(activate, "NAME", a->name);
  tree.on_run(activate, [a](CommandContext&) { return not_built("project activate"); });

  CLI::App* deactivate = tree.add(*group, "deactivate", "Clear the active project (show full library)");
  tree.on_run(deactivate, [a](CommandContext&) { return not_built("project deactivate"); });

  CLI::App* del = tree.add(*group, "delete", "Delete a project (does not delete library chips)");
  positional(del, "NAME", a->name);
  tree.on_run(del, [a](CommandContext&) { return not_built("project delete"); });
}

}  // namespace pw::cli
