// The creds group: list, save and delete vendor logins in the vault.
#include <memory>

#include "cli/commands.h"
#include "core/clock.h"
#include "creds/credential_vault.h"

namespace pw::cli {

namespace {

// An empty vault still succeeds, printing how to save a login; each stored row shows the host and
// user padded into columns, and only a masked password.
Status run_creds_list(Reporter& out) {
  auto entries = load_credentials();
  if (!entries) return entries.error();
  if (entries->empty()) {
    out.line("no stored credentials");
    out.blank();
    out.hint("save creds with: ruvo-partwell creds save <host> <username> <password>");
    out.hint("hosts: snapeda, ultralib, componentsearch, ti, st, microchip, google");
    return success();
  }
  out.line("stored credentials ({}):", entries->size());
  for (const auto& c : *entries)
    out.line("  {:<20} user={:<25} pass={}", c.host, c.username, mask_password(c.password));
  return success();
}

Status run_creds_save(CommandContext& ctx, const std::string& host, const std::string& username,
                      const std::string& password) {
  // Fails before anything is written when the credentials file cannot be located.
  auto file = credentials_file();
  if (!file) return file.error();
  auto saved = save_credential(*file, host, username, password, unix_now_seconds());
  if (!saved) return saved.error();
  // When the save reports a kept copy, the note about it goes to the error stream, leaving
  // standard output for the result lines.
  if (*saved) ctx.err << kept_copy_note(*file, **saved) << "\n";
  ctx.out.ok("saved credential for {} (user={})", host, username);
  ctx.out.line("stored at ~/.config/ruvo-partwell/credentials.json");
  return success();
}

Status run_creds_delete(Reporter& out, const std::string& host) {
  auto file = credentials_file();
  if (!file) return file.error();
  auto removed = delete_credential(*file, host);
  if (!removed) return removed.error();
  // Printed whenever delete_credential returned no error; what it does for a host without an entry
  // is up to that function.
  out.ok("deleted credential for {}", host);
  return success();
}

}  // namespace

void register_creds(CommandTree& tree) {
  CLI::App* group = tree.add(
      tree.root(), "creds", "Manage stored vendor credentials",
      "Manage stored vendor credentials. Saved to ~/.config/ruvo-partwell/credentials.json on the user's container. "
      "Survives across sessions — the user enters creds ONCE, ruvo-partwell can re-login automatically when cookies "
      "expire. With ruvo-desktop as the browser, a login travels in the URL (and the cse script) handed to it as a "
      "process argument, which other local users can read while it runs; PARTWELL_DESKTOP_URL_LOGINS=0 keeps logins "
      "out of URLs. The built-in browser gets them over its private socket.");
  struct Args {
    std::string host, username, password;
  };
  // save and delete both bind HOST to this one struct. It is held by shared_ptr so the bound
  // fields live as long as the actions that capture it. Only the selected subcommand's positionals
  // are filled in a run.
  auto a = std::make_shared<Args>();

  CLI::App* list = tree.add(*group, "list", "List stored credentials (shows host + username, masks password)");
  // list takes no arguments, so its action captures nothing.
  tree.on_run(list, [](CommandContext& ctx) { return run_creds_list(ctx.out); });

  CLI::App* save =
      tree.add(*group, "save", "Save a credential. Persists to ~/.config/ruvo-partwell/credentials.json");
  // HOST, USERNAME and PASSWORD are all required and taken in that order.
  positional(save, "HOST", a->host, "Vendor host slug (snapeda, ultralib, componentsearch, ti, st, etc.)");
  positional(save, "USERNAME", a->username);
  positional(save, "PASSWORD", a->password);
  tree.on_run(save, [a](CommandContext& ctx) { return run_creds_save(ctx, a->host, a->username, a->password); });

  CLI::App* del = tree.add(*group, "delete", "Delete a stored credential by host");
  positional(del, "HOST", a->host);
  tree.on_run(del, [a](CommandContext& ctx) { return run_creds_delete(ctx.out, a->host); });
}

}  // namespace pw::cli
