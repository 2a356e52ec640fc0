// Register functions of every command group. Each adds its commands to the
// tree with their arguments and attaches the action.
#pragma once

#include "cli/command_tree.h"

namespace pw::cli {

// plan_commands.cpp
void register_plan(CommandTree& tree);
void register_project(CommandTree& tree);

// library_commands.cpp
void register_list(CommandTree& tree);
// Each of these takes the tree by reference and adds to it; CLI11 lists subcommands in the order
// they are added, so the call order decides the help order.
void register_status(CommandTree& tree);
void register_done(CommandTree& tree);
void register_gate(CommandTree& tree);

// creds_commands.cpp
void register_creds(CommandTree& tree);

// skill_commands.cpp
void register_install(CommandTree& tree);
void register_sources(CommandTree& tree);

// sourcing_commands.cpp
void register_next_source(CommandTree& tree);

// import_commands.cpp
void register_import(CommandTree& tree);
void register_pull(CommandTree& tree);
void register_backfill_provenance(CommandTree& tree);
void register_pdf_check(CommandTree& tree);
void register_pup_pdf_fetch(CommandTree& tree);

// fetch_commands.cpp
void register_cse(CommandTree& tree);
// Adds "fetch": a positional MPN checked as a chip name, plus an optional --project that files the
// chip under that project first.
void register_fetch(CommandTree& tree);
void register_wiki_fetch(CommandTree& tree);
// Adds "refetch" with required --format and --source and a --timeout limited to between one second
// and one week.
void register_refetch(CommandTree& tree);

// serve_commands.cpp
void register_serve(CommandTree& tree);
void register_app(CommandTree& tree);

// dashboard_commands.cpp
void register_heartbeat(CommandTree& tree);
// Adds "selfcheck", which takes no arguments.
void register_selfcheck(CommandTree& tree);
void register_hint(CommandTree& tree);
// Adds the "dashboard" group with its ensure, set-surface and surface subcommands; the group
// itself gets no action.
void register_dashboard(CommandTree& tree);

// browser_commands.cpp
void register_logins(CommandTree& tree);
void register_login(CommandTree& tree);
void register_mfr_probe(CommandTree& tree);
void register_scrape(CommandTree& tree);

// library_sync_commands.cpp
void register_library_sync(CommandTree& tree);

// browser_host_command.cpp
void register_browser_host(CommandTree& tree);

// chip_tool_commands.cpp
void register_describe(CommandTree& tree);
void register_enrich(CommandTree& tree);
void register_pinmine(CommandTree& tree);
void register_validate(CommandTree& tree);
void register_thumbnails(CommandTree& tree);

// deliver_commands.cpp
void register_deliver(CommandTree& tree);

// builtin_tool_commands.cpp (hidden)
void register_builtin_tools(CommandTree& tree);

}  // namespace pw::cli
