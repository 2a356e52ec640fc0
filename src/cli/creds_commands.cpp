// The creds group: list, save and delete vendor logins in the vault.
#include <memory>

#include "cli/commands.h"

namespace pw::cli {

void register_creds(CommandTree& tree) {
  CLI::App* group = tree.add(
      tree.root(), "creds", "Manage stored vendor credentials",
      "Manage stored vendor credentials. Saved to ~/.config/ruvo-partwell/credentials.json on the user's container. "
      "Survives across sessions — the user enters creds ONCE, ruvo-partwell can re-login automatically when cookies "
      "expire");
  struct Args {
    std::string host, username, password;
  };
  auto a = std::make_shared<Args>();

  CLI::App* list = tree.add(*group, "list", "List stored credentials (shows host + username, masks password)");
  tree.on_run(list, [a](CommandContext&) { return not_built("creds list"); });

  CLI::App* save =
      tree.add(*group, "save", "Save a credential. Persists to ~/.config/ruvo-partwell/credentials.json");
  positional(save, "HOST", a->host, "Vendor host slug (snapeda, ultralib, componentsearch, ti, st, etc.)");
  positional(save, "USERNAME", a->username);
  positional(save, "PASSWORD", a->password);
  tree.on_run(save, [a](CommandContext&) { return not_built("creds save"); });

  CLI::App* del = tree.add(*group, "delete", "Delete a stored credential by host");
  positional(del, "HOST", a->host);
  tree.on_run(del, [a](CommandContext&) { return not_built("creds delete"); });
}

}  // namespace pw::cli
