#include "cli/commands.h"

namespace pw::cli {

// The order here is the order of the help listing, which the agent skill and
// every HINT line refer to.
void build_command_tree(CommandTree& tree) {
  register_plan(tree);
  register_logins(tree);
  register_cse(tree);
  register_describe(tree);
  register_enrich(tree);
  register_pinmine(tree);
  register_fetch(tree);
  register_wiki_fetch(tree);
  register_login(tree);
  register_list(tree);
  register_status(tree);
  register_import(tree);
  register_pull(tree);
  register_install(tree);
  register_serve(tree);
  register_app(tree);
  register_heartbeat(tree);
  register_selfcheck(tree);
  register_hint(tree);
  register_sources(tree);
  register_gate(tree);
  register_backfill_provenance(tree);
  register_mfr_probe(tree);
  register_next_source(tree);
  register_validate(tree);
  register_scrape(tree);
  register_creds(tree);
  register_done(tree);
  register_library_sync(tree);
  register_pdf_check(tree);
  register_pup_pdf_fetch(tree);
  register_refetch(tree);
  register_dashboard(tree);
  register_thumbnails(tree);
  register_deliver(tree);
  register_project(tree);
  register_browser_host(tree);
  register_builtin_tools(tree);
}

}  // namespace pw::cli
