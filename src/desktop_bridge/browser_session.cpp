/*
 * Carries out a command's browser work through BridgeClient, picking the session, tab and argument
 * shape by whether the scrape surface is native. Each call that carries a URL goes through
 * call_with_url: for_browser rewrites the URL with the hook, and any error is scrubbed of the
 * userinfo the rewritten URL carries. On the native surface, scraping happens in a tab of the main
 * session. That tab's id is stored in a file and reused while list_tabs still shows it. Otherwise
 * scraping uses the scrape session's own window, opened on demand. Saved logins are fetched once
 * and cached, and they decide the profile switch made before native navigation.
 */
#include "desktop_bridge/browser_session.h"

#include <algorithm>

#include "core/base64.h"
#include "core/environment.h"
#include "core/file_io.h"
#include "core/text.h"
#include "core/url.h"
#include "desktop_bridge/bridge_reply.h"
#include "desktop_bridge/session_names.h"

namespace pw {

namespace {

// "user:pass@" of a URL, empty when it carries none.
std::string userinfo_of(const std::string& url) {
  auto parsed = parse_url(url);
  // The trailing "@" is included, so scrubbing removes the whole "user:pass@" text. An unparsable
  // URL or one without userinfo gives an empty string, and nothing is scrubbed.
  return parsed && parsed->has_userinfo ? parsed->userinfo + "@" : std::string();
}

std::vector<std::string> tab_ids(const Json& reply) {
  std::vector<std::string> ids;
  const Json* tabs = json_member(reply, "tabs");
  std::optional<Json> inner;
  // Unlike reply_field, the top-level `tabs` is preferred here; the parsed `output` is only read
  // when the top level has no tabs array.
  if (!tabs || !tabs->is_array()) {
    inner = parsed_output(reply);
    tabs = inner ? json_member(*inner, "tabs") : nullptr;
  }
  if (!tabs || !tabs->is_array()) return ids;
  for (const auto& tab : *tabs) {
    const Json* id = json_member(tab, "tabId");
    if (id && id->is_string()) ids.push_back(id->get<std::string>());
    else if (id && id->is_number_integer()) ids.push_back(to_compact_json(*id));
  }
  return ids;
}

// A tab id as text, whether the desktop sent it as text or as a number.
std::optional<std::string> id_text(const std::optional<Json>& id) {
  if (!id) return std::nullopt;
  if (id->is_string()) return id->get<std::string>();
  if (id->is_number_integer()) return to_compact_json(*id);
  return std::nullopt;
}

// What an eval answered: the `result` of the JSON in `output`, or that JSON
// itself; else the reply's own `result`; else the whole reply.
Json eval_result(const Json& reply) {
  // When `output` parses to something other than an object with `result`, e.g. the number 42, that
  // parsed value itself is the answer.
  if (auto inner = parsed_output(reply)) {
    if (inner->is_object() && inner->contains("result")) return (*inner)["result"];
    return *inner;
  }
  if (reply.is_object() && reply.contains("result")) return reply["result"];
  return reply;
}

}  // namespace

std::filesystem::path default_scrape_tab_file() {
  auto home = home_dir();
  // HOME unset falls back to a fixed base directory rather than failing.
  std::filesystem::path base = home ? *home : std::filesystem::path("/home/ruvo");
  return base / ".config" / "ruvo-partwell" / "scrape-tab";
}

BrowserSession::BrowserSession(BridgeClient& bridge, std::ostream& err, BrowserHooks hooks)
    : bridge_(bridge), err_(err), hooks_(std::move(hooks)) {}

std::string BrowserSession::for_browser(const std::string& url) {
  // With no hook set, the URL goes to the browser unchanged.
  return hooks_.rewrite_url ? hooks_.rewrite_url(url) : url;
}

Error BrowserSession::scrubbed(const Error& error, const std::string& sent_url) {
  const std::string secret = userinfo_of(sent_url);
  // A URL without userinfo has nothing to remove, so the error is returned as it is.
  if (secret.empty()) return error;
  auto clean = [&](const std::string& text) { return replace_all(text, secret, ""); };
  Error out(clean(error.message()));
  // The message and every cause are cleaned, and each cleaned cause is chained onto the rebuilt
  // error in turn.
  for (const auto& cause : error.causes()) out = out.caused_by(clean(cause));
  return out;
}

Result<Json> BrowserSession::call_with_url(const std::string& word, OrderedJson argument, const std::string& url) {
  const std::string sent = for_browser(url);
  // Callers put an empty "url" placeholder in their argument; assigning here overwrites it in
  // place, so the key keeps the position the caller gave it in the ordered object.
  argument["url"] = sent;
  auto reply = bridge_.browser_call(word, argument);
  // Only errors are scrubbed, and against the rewritten URL, since that is the one the bridge saw.
  // A successful reply is returned as it came.
  if (!reply) return scrubbed(reply.error(), sent);
  return reply;
}

Status BrowserSession::open_window(const std::string& session, const std::string& profile, const std::string& url) {
  OrderedJson argument = {{"sessionId", session}, {"url", ""}};
  // The native surface gets no profile; pup windows get one.
  if (!surface().native) argument["profile"] = profile;
  auto reply = call_with_url("open_window", std::move(argument), url);
  if (!reply) return reply.error();
  return success();
}

Result<Json> BrowserSession::open_tab(const std::string& session, const std::string& url) {
  return call_with_url("open_tab", {{"sessionId", session}, {"url", ""}}, url);
}

Result<Json> BrowserSession::list_tabs(const std::string& session) {
  return bridge_.browser_call("list_tabs", {{"sessionId", session}});
}

bool BrowserSession::has_tab(const std::string& session, const std::string& text) {
  auto reply = list_tabs(session);
  if (!reply) return false;
  auto tabs = reply_field(*reply, "tabs");
  if (!tabs || !tabs->is_array()) return false;
  return std::any_of(tabs->begin(), tabs->end(), [&](const Json& tab) {
    const std::string* url = json_string(tab, "url");
    return url && contains(*url, text);
  });
}

Status BrowserSession::open_in_session(const std::string& session, const std::string& profile,
                                       const std::string& url) {
  // On the native surface, the main session always gets a new tab, after the dashboard hook has
  // run; if the hook fails, nothing is opened.
  if (surface().native && session == kMainSession) {
    if (hooks_.ensure_dashboard_tab)
      if (Status shown = hooks_.ensure_dashboard_tab(); !shown) return shown;
    auto opened = open_tab(session, url);
    if (!opened) return opened.error();
    return success();
  }
  // A failed listing counts the same as no tabs, so the session gets a new window.
  auto tabs = list_tabs(session);
  bool has_tabs = false;
  if (tabs)
    if (auto listed = reply_field(*tabs, "tabs"); listed && listed->is_array() && !listed->empty()) has_tabs = true;
  if (has_tabs) {
    auto opened = open_tab(session, url);
    if (!opened) return opened.error();
    return success();
  }
  return open_window(session, profile, url);
}

Result<std::string> BrowserSession::scrape_tab() {
  if (hooks_.ensure_dashboard_tab)
    if (Status shown = hooks_.ensure_dashboard_tab(); !shown) return shown.error();
  // If the listing fails, `live` is empty, so the remembered id cannot be reused and a fresh blank
  // tab is opened.
  auto listed = list_tabs(kMainSession);
  std::vector<std::string> live = listed ? tab_ids(*listed) : std::vector<std::string>{};
  if (auto remembered = read_file(hooks_.scrape_tab_file)) {
    std::string id(trim(*remembered));
    // The stored id is trimmed and reused only while the main session still lists a tab with that
    // id.
    if (!id.empty() && std::find(live.begin(), live.end(), id) != live.end()) return id;
  }
  auto opened = open_tab(kMainSession, "about:blank");
  if (!opened) return opened.error();
  std::optional<std::string> id;
  // The new tab's id is read from the parsed `output` first, then from the reply's top level, as
  // text or as an integer.
  if (auto inner = parsed_output(*opened)) id = id_text(inner->is_object() && inner->contains("tabId")
                                                            ? std::optional<Json>((*inner)["tabId"])
                                                            : std::nullopt);
  if (!id && opened->is_object() && opened->contains("tabId")) id = id_text((*opened)["tabId"]);
  if (!id) return Error(fmt::format("no scrape tabId in {}", to_compact_json(*opened)));
  // A failure to create the directory or write the file is ignored. The id is still returned, but
  // the next call will not find it stored and will open another tab.
  if (make_directories(hooks_.scrape_tab_file.parent_path())) (void)write_file_atomic(hooks_.scrape_tab_file, *id);
  return *id;
}

void BrowserSession::switch_profile_for(const std::string& url) {
  // URLs containing these keywords never switch profiles.
  if (contains(url, "componentsearchengine") || contains(url, "samacsys")) return;
  auto vendor = vendor_keyword_in(url);
  if (!vendor) return;
  const auto& logins = saved_logins();
  // The first lookup asks the browser for credentials; with no saved logins, nothing changes.
  if (logins.empty()) return;
  auto profile = profile_for_vendor(logins, vendor->keyword);
  if (!profile) return;
  // A failed profile switch is silent; only a successful one writes the note to err_.
  if (use_profile(*profile)) {
    err_ << "[ruvo-partwell] using your signed-in profile '" << *profile << "' for this vendor\n";
    err_.flush();
  }
}

Status BrowserSession::scrape_navigate(const std::string& url) {
  // Native order: switch the profile first, then find or make the scrape tab, then navigate that
  // tab in the main session.
  if (surface().native) {
    switch_profile_for(url);
    auto tab = scrape_tab();
    if (!tab) return tab.error();
    return navigate_tab(kMainSession, *tab, url);
  }
  auto moved = call_with_url("navigate", {{"sessionId", kScrapeSession}, {"url", ""}}, url);
  // Any navigate failure, not only a missing window, leads to opening the scrape window at the URL
  // with kPupProfile.
  if (moved) return success();
  // The scrape window was never opened or has gone: open it at the URL.
  return open_window(kScrapeSession, kPupProfile, url);
}

Status BrowserSession::navigate_tab(const std::string& session, const std::string& tab, const std::string& url) {
  auto moved = call_with_url("navigate", {{"sessionId", session}, {"tabId", tab}, {"url", ""}}, url);
  if (!moved) return moved.error();
  return success();
}

Result<Json> BrowserSession::scrape_eval(const std::string& expression) {
  OrderedJson argument;
  if (surface().native) {
    auto tab = scrape_tab();
    if (!tab) return tab.error();
    argument = {{"sessionId", kMainSession}, {"tabId", *tab}, {"expr", expression}};
  } else {
    argument = {{"sessionId", kScrapeSession}, {"expr", expression}};
  }
  auto reply = bridge_.browser_call("eval", argument);
  if (!reply) return reply;
  // browser_call has already applied recovery; eval_result then unwraps the value from `output` or
  // `result`.
  return eval_result(*reply);
}

Result<Json> BrowserSession::eval_in_session(const std::string& session, const std::string& expression) {
  auto reply = bridge_.browser_call("eval", {{"sessionId", session}, {"expr", expression}});
  if (!reply) return reply;
  return eval_result(*reply);
}

Result<ProcessOutput> BrowserSession::pup_open_window(const std::string& session, const std::string& profile,
                                                      const std::string& url) {
  const std::string sent = for_browser(url);
  // This unprefixed command goes to the bridge on every surface. Its raw stdout and stderr may
  // echo the URL, so they are scrubbed of the login as well as any error.
  auto run = bridge_.browser_open_window(session, profile, sent);
  const std::string secret = userinfo_of(sent);
  if (!run) return scrubbed(run.error(), sent);
  if (!secret.empty()) {
    run->out = replace_all(run->out, secret, "");
    run->err = replace_all(run->err, secret, "");
  }
  return run;
}

Result<Json> BrowserSession::scrape_screenshot() {
  OrderedJson argument;
  if (surface().native) {
    auto tab = scrape_tab();
    if (!tab) return tab.error();
    argument = {{"sessionId", kMainSession}, {"tabId", *tab}};
  } else {
    argument = {{"sessionId", kScrapeSession}};
  }
  return bridge_.browser_call("screenshot", argument);
}

bool BrowserSession::scrape_page_open() {
  // On the native surface this returns true without asking the bridge, since scrape_tab makes a
  // blank tab on demand.
  if (surface().native) return true;
  auto reply = list_tabs(kScrapeSession);
  if (!reply) return false;
  auto tabs = reply_field(*reply, "tabs");
  return tabs && tabs->is_array() && !tabs->empty();
}

Result<FetchedBody> BrowserSession::fetch_url(const std::string& url) {
  auto reply = call_with_url("fetch_url", {{"sessionId", kMainSession}, {"url", ""}}, url);
  if (!reply) return reply.error();
  const std::string* output = json_string(*reply, "output");
  // Messages that quote the reply could contain the rewritten URL, so they are scrubbed against
  // it.
  if (!output) return scrubbed(Error(fmt::format("fetch_url: no output ({})", to_compact_json(*reply))),
                               for_browser(url));
  std::string parse_error;
  auto inner = parse_json(*output, &parse_error);
  if (!inner)
    return scrubbed(Error(fmt::format("fetch_url: bad json ({}): {}", parse_error,
                                      std::string(utf8_prefix(*output, 120)))),
                    for_browser(url));
  const Json* ok = json_member(*inner, "ok");
  // A missing or non-boolean `ok` counts as failure. A missing or negative `status` is shown as 0,
  // e.g. status -1 gives "fetch_url failed (HTTP 0)".
  if (!ok || !ok->is_boolean() || !ok->get<bool>()) {
    long long status = 0;
    if (const Json* s = json_member(*inner, "status"); s && s->is_number_integer()) status = s->get<long long>();
    return Error(fmt::format("fetch_url failed (HTTP {})", status < 0 ? 0 : status));
  }
  const std::string* body = json_string(*inner, "body");
  if (!body) return Error("fetch_url: no body");
  // The body arrives as base64 and is decoded here; content_type stays empty when the reply gives
  // none.
  FetchedBody fetched{base64_decode(*body), ""};
  if (const std::string* type = json_string(*inner, "contentType")) fetched.content_type = *type;
  return fetched;
}

const std::vector<SavedLogin>& BrowserSession::saved_logins() {
  // The cache is filled even when the request fails, so credentials are asked for at most once per
  // session, and a failure stays an empty list.
  if (logins_) return *logins_;
  logins_.emplace();
  auto reply = bridge_.browser_call("credentials", OrderedJson::object());
  if (!reply) return *logins_;
  // The list may be a bare array or a `credentials` member, looked for at the top level first and
  // then in the parsed `output`.
  const Json* list = reply->is_array() ? &*reply : json_member(*reply, "credentials");
  std::optional<Json> inner;
  if (!list || !list->is_array()) {
    inner = parsed_output(*reply);
    if (inner) list = inner->is_array() ? &*inner : json_member(*inner, "credentials");
  }
  if (!list || !list->is_array()) return *logins_;
  for (const auto& entry : *list) {
    auto field = [&](const char* key) {
      const std::string* v = json_string(entry, key);
      return v ? *v : std::string();
    };
    // Fields that are missing or not strings become empty strings.
    logins_->push_back({field("browser"), field("profile"), field("host"), field("username")});
  }
  return *logins_;
}

Status BrowserSession::use_profile(const std::string& profile) {
  auto reply = bridge_.browser_call("use_profile", {{"profile", profile}});
  if (!reply) return reply.error();
  return success();
}

}  // namespace pw
