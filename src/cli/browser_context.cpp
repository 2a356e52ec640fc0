#include "cli/browser_context.h"

#include "core/environment.h"
#include "creds/url_credentials.h"
#include "desktop_bridge/login_exposure.h"
#include "library/library_root.h"
#include "dashboard_client/dashboard_surface.h"

namespace pw::cli {

namespace {

BrowserHooks system_hooks(BridgeClient& bridge, Reporter& out, std::ostream& err, const Machine& machine) {
  BrowserHooks hooks;
  // A vault that cannot be read leaves the URL as given: the page then asks
  // the user to sign in instead of the command failing.
  hooks.rewrite_url = [&bridge, &out](const std::string& url) {
    auto rewritten = embed_credentials(url);
    if (!rewritten) return url;
    const BridgeBackend& backend = bridge.backend();
    std::string sent = url_for_backend(url, *rewritten, backend,
                                       logins_kept_out_of_urls(env_raw("PARTWELL_DESKTOP_URL_LOGINS")));
    if (auto marker = login_warning_marker(); marker && sent != url) warn_once_about_seen_login(out, backend, *marker);
    return sent;
  };
  hooks.ensure_dashboard_tab = [&bridge, &err, machine] { return ensure_dashboard_tab(bridge, err, machine); };
  hooks.scrape_tab_file = default_scrape_tab_file();
  return hooks;
}

}  // namespace

CommandBrowser::CommandBrowser(CommandContext& ctx)
    : bridge_(BridgeClient::from_environment(ctx.out, ctx.err)),
      session_(bridge_, ctx.err, system_hooks(bridge_, ctx.out, ctx.err, ctx.machine)) {}

std::string shown_url(const std::string& url) { return url_without_userinfo(url); }

}  // namespace pw::cli
