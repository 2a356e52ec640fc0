#include "cli/browser_context.h"

#include "creds/url_credentials.h"
#include "library/library_root.h"
#include "dashboard_client/dashboard_surface.h"

namespace pw::cli {

namespace {

BrowserHooks system_hooks(BridgeClient& bridge, std::ostream& err, const Machine& machine) {
  BrowserHooks hooks;
  // A vault that cannot be read leaves the URL as given: the page then asks
  // the user to sign in instead of the command failing.
  hooks.rewrite_url = [](const std::string& url) {
    auto rewritten = embed_credentials(url);
    return rewritten ? *rewritten : url;
  };
  hooks.ensure_dashboard_tab = [&bridge, &err, machine] { return ensure_dashboard_tab(bridge, err, machine); };
  hooks.scrape_tab_file = default_scrape_tab_file();
  return hooks;
}

}  // namespace

CommandBrowser::CommandBrowser(CommandContext& ctx)
    : bridge_(BridgeClient::from_environment(ctx.out, ctx.err)),
      session_(bridge_, ctx.err, system_hooks(bridge_, ctx.err, ctx.machine)) {}

std::string shown_url(const std::string& url) { return url_without_userinfo(url); }

}  // namespace pw::cli
