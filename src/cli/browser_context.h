// What every browser-driving command sets up: this process's bridge client
// and a browser session on it with the real hooks (the vault's URL
// rewriting, the native dashboard tab, the scrape-tab file).
#pragma once

#include <string>

#include "cli/command_tree.h"
#include "desktop_bridge/bridge_client.h"
#include "desktop_bridge/browser_session.h"

namespace pw::cli {

class CommandBrowser {
 public:
  explicit CommandBrowser(CommandContext& ctx);
  CommandBrowser(const CommandBrowser&) = delete;
  CommandBrowser& operator=(const CommandBrowser&) = delete;

  BridgeClient& bridge() { return bridge_; }
  BrowserSession& session() { return session_; }

 private:
  BridgeClient bridge_;
  BrowserSession session_;
};

// The URL as the user may see it (any login in it removed).
std::string shown_url(const std::string& url);

}  // namespace pw::cli
