// The browser work of one command on top of the bridge client: windows and
// tabs under the fixed session names, the scrape window or tab the agent
// walks, fetching a URL with the browser's cookies, and the user's saved
// logins.
//
// Every URL sent to the browser first goes through the vault's rewriting, so
// vendor pages open signed in; the rewritten URL goes to the bridge only. An
// error of such a call is cleaned of the login before it travels further.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json_text.h"
#include "desktop_bridge/bridge_client.h"
#include "desktop_bridge/vendor_logins.h"

namespace pw {

struct BrowserHooks {
  // The URL the browser gets (the vault's login written in); identity when unset.
  std::function<std::string(const std::string& url)> rewrite_url;
  // On the native surface: makes sure the isolated window shows the
  // dashboard, which opens the window when needed.
  std::function<Status()> ensure_dashboard_tab;
  // Where the id of the scrape tab inside the native window is remembered.
  std::filesystem::path scrape_tab_file;
};

// ~/.config/ruvo-partwell/scrape-tab; HOME unset: under /home/ruvo.
std::filesystem::path default_scrape_tab_file();

struct FetchedBody {
  std::string bytes;
  std::string content_type;
};

class BrowserSession {
 public:
  BrowserSession(BridgeClient& bridge, std::ostream& err, BrowserHooks hooks);

  BridgeClient& bridge() { return bridge_; }
  const ScrapeSurface& surface() { return bridge_.surface(); }

  // `open_window`; the profile goes along on pup only.
  Status open_window(const std::string& session, const std::string& profile, const std::string& url);
  Result<Json> open_tab(const std::string& session, const std::string& url);
  Result<Json> list_tabs(const std::string& session);
  // Whether a tab of the session shows a URL containing `text`.
  bool has_tab(const std::string& session, const std::string& text);
  // A new tab when the session has tabs (in the native window, after making
  // sure the dashboard is its first tab), else a new window.
  Status open_in_session(const std::string& session, const std::string& profile, const std::string& url);

  // The scrape tab of the native window: the remembered one while it lives,
  // else a fresh blank tab whose id is remembered.
  Result<std::string> scrape_tab();
  // Native: switches to the profile signed in to the URL's vendor first.
  Status scrape_navigate(const std::string& url);
  // `navigate` of one tab of the native window.
  Status navigate_tab(const std::string& session, const std::string& tab, const std::string& url);
  // The expression's value as the page returned it.
  Result<Json> scrape_eval(const std::string& expression);
  Result<Json> scrape_screenshot();
  // Whether the scrape window shows a page at all (on the native surface a
  // blank scrape tab is made on demand, so always).
  bool scrape_page_open();
  // An expression evaluated in a named session's window.
  Result<Json> eval_in_session(const std::string& session, const std::string& expression);

  // `browser_open_window` run as it is, whatever the surface, for callers
  // that judge the exit status themselves; its output cleaned of the login.
  Result<ProcessOutput> pup_open_window(const std::string& session, const std::string& profile,
                                        const std::string& url);

  // The URL fetched inside the browser (its cookies and fingerprint), the
  // body handed back as base64.
  Result<FetchedBody> fetch_url(const std::string& url);

  // Saved logins from the browser, asked once; any failure is none.
  const std::vector<SavedLogin>& saved_logins();
  Status use_profile(const std::string& profile);

 private:
  // A browser call carrying `url`, rewritten for the browser; an error is
  // cleaned of what the rewriting added.
  Result<Json> call_with_url(const std::string& word, OrderedJson argument, const std::string& url);
  std::string for_browser(const std::string& url);
  Error scrubbed(const Error& error, const std::string& url);
  void switch_profile_for(const std::string& url);

  BridgeClient& bridge_;
  std::ostream& err_;
  BrowserHooks hooks_;
  std::optional<std::vector<SavedLogin>> logins_;
};

}  // namespace pw
