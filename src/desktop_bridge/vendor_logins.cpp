/*
 * Maps saved-login hosts to vendor labels through one keyword table. It uses that mapping to pick
 * a profile for a vendor, to find login pages by alias and to write a report of saved logins.
 * Table order matters throughout: vendor_keyword_in returns the first matching keyword, and labels
 * rank by where they first appear in the table. The report groups logins by browser and profile,
 * and ranks the groups by how many distinct vendors they cover. It then scores each browser
 * against the count of distinct labels.
 */
#include "desktop_bridge/vendor_logins.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/text.h"
#include "sourcing/source.h"
#include "sourcing/web_domains.h"

namespace pw {

namespace {

// A distributor's or bundle site's name as the dashboard shows it, from the
// source vocabulary.
std::string_view site_label(std::string_view spelling) { return source_display_name(spelling).value_or(spelling); }

// Manufacturers are recognised by their web domains, the rest by name.
const std::vector<VendorKeyword> kKeywords = {
    {"ultralibrarian", site_label("ultralibrarian")},
    {"snapeda", site_label("snapeda")},
    {"snapmagic", site_label("snapmagic")},
    {"componentsearchengine", site_label("samacsys")},
    {"samacsys", site_label("samacsys")},
    {"mouser", site_label("mouser")},
    {"digikey", site_label("digikey")},
    {maker_domain::kStMicro, "ST"},
    {maker_domain::kTexasInstruments, "TI"},
    {"nordicsemi", "Nordic"},
    {maker_domain::kNxp, "NXP"},
    {"microchip", "Microchip"},
    {"arrow.com", site_label("arrow")},
};

// Labels in table order, each once.
std::vector<std::string_view> distinct_labels() {
  std::vector<std::string_view> labels;
  // Linear dedup that keeps first occurrences: keywords sharing a label collapse into one entry,
  // at the first keyword's place.
  for (const auto& k : kKeywords)
    if (std::find(labels.begin(), labels.end(), k.label) == labels.end()) labels.push_back(k.label);
  return labels;
}

std::size_t label_rank(std::string_view label) {
  auto labels = distinct_labels();
  // A label missing from the table ranks after all of them, at labels.size(). The list is rebuilt
  // on every call, which means once for each comparison sort_labels makes.
  return static_cast<std::size_t>(std::find(labels.begin(), labels.end(), label) - labels.begin());
}

// Labels sorted into table order.
void sort_labels(std::vector<std::string>& labels) {
  // std::sort is not stable, so labels of equal rank (repeats, or labels not in the table) may
  // come out in any order.
  std::sort(labels.begin(), labels.end(),
            [](const std::string& a, const std::string& b) { return label_rank(a) < label_rank(b); });
}

}  // namespace

std::optional<VendorKeyword> vendor_keyword_in(std::string_view text) {
  // Plain substring match in table order, so the first keyword found in the text wins. A host
  // containing two keywords gets the earlier entry's label.
  for (const auto& k : kKeywords)
    if (contains(text, k.keyword)) return k;
  return std::nullopt;
}

std::optional<std::string> profile_for_vendor(const std::vector<SavedLogin>& logins, std::string_view keyword) {
  // Counts each profile's logins whose host matches any table keyword, not only the keyword asked
  // for.
  std::map<std::string, std::size_t> matching;  // profile → its logins that name any vendor
  for (const auto& login : logins)
    if (vendor_keyword_in(login.host)) ++matching[login.profile];
  std::optional<std::string> best;
  std::size_t best_count = 0;
  for (const auto& login : logins) {
    // Only profiles holding a login whose host contains this keyword are candidates.
    if (!contains(login.host, keyword)) continue;
    std::size_t count = matching[login.profile];
    // Because of >=, a later login with an equal count replaces the current best, so ties go to
    // the profile seen last. For example, profiles A and B with 2 vendor logins each, both holding
    // the keyword, give B. With no host containing the keyword, the result is nullopt.
    if (!best || count >= best_count) {
      best = login.profile;
      best_count = count;
    }
  }
  return best;
}

const std::vector<LoginPage>& login_catalog() {
  // Built once, on the first call. References to it, and the pointers find_login_page returns,
  // stay valid for the rest of the program.
  static const std::vector<LoginPage> catalog = {
      {"google", "Google account (covers all Sign-in-with-Google flows)", "https://accounts.google.com/signin"},
      {"ti", "Texas Instruments", fmt::format("https://www.{}/securemyprofile/login", maker_domain::kTexasInstruments)},
      {"st", "STMicroelectronics", fmt::format("https://www.{}/cas/login", maker_domain::kStMicro)},
      {"microchip", "Microchip", fmt::format("https://www.{}/en-us/my-account-sign-in", maker_domain::kMicrochip)},
      {"ultralib", "Ultra Librarian", fmt::format("https://{}/account/login", kUltraLibrarianHost)},
      {"snapeda", "SnapMagic / SnapEDA", fmt::format("https://{}/account/login", kSnapMagicHost)},
      {"componentsearch", "Component Search Engine (samacsys)",
       fmt::format("https://{}/account/login", kComponentSearchEngineHost)},
  };
  return catalog;
}

const LoginPage* find_login_page(std::string_view alias) {
  std::string_view row = alias;
  // Aliases naming the same site as a catalog row are changed to that row's alias before the
  // lookup. Any other text must equal a row's alias exactly, or nullptr is returned.
  if (alias == "snapmagic") row = "snapeda";
  else if (alias == "ultralibrarian") row = "ultralib";
  else if (alias == "samacsys") row = "componentsearch";
  for (const auto& page : login_catalog())
    if (page.alias == row) return &page;
  return nullptr;
}

std::string logins_report(const std::vector<SavedLogin>& logins) {
  // One browser · profile pair, holding the vendor labels it has logins for and, for each label,
  // its distinct user names.
  struct Group {
    std::string key;
    std::vector<std::string> labels;                      // distinct, table order
    std::map<std::string, std::vector<std::string>> users;  // label → user names, first seen first
  };
  std::vector<Group> groups;
  std::map<std::string, std::vector<std::string>> by_browser;  // browser → labels
  for (const auto& login : logins) {
    auto vendor = vendor_keyword_in(login.host);
    if (!vendor) continue;
    const std::string label(vendor->label);
    const std::string key = fmt::format("{} · {}", login.browser, login.profile);
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.key == key; });
    // Groups keep first-seen order until they are sorted; each lookup is a linear search by key.
    if (g == groups.end()) g = groups.insert(groups.end(), Group{key, {}, {}});
    if (std::find(g->labels.begin(), g->labels.end(), label) == g->labels.end()) g->labels.push_back(label);
    // A login with an empty user name is listed as (saved). The same name appears only once under
    // a label.
    const std::string user = login.username.empty() ? "(saved)" : login.username;
    auto& users = g->users[label];
    if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
    // by_browser merges all profiles of one browser, so a browser's coverage can be larger than
    // that of any single group.
    auto& covered = by_browser[login.browser];
    if (std::find(covered.begin(), covered.end(), label) == covered.end()) covered.push_back(label);
  }
  // With no matching login the report stops here. That also means groups.front() and
  // browsers.front() below are never read from empty vectors, since every counted login adds to
  // both.
  if (groups.empty())
    return "No saved CAD/distributor logins found in the native browser.\n"
           "HINT: install/enable the Ruvo browser extension, or sign in to a vendor once.\n";

  for (auto& g : groups) sort_labels(g.labels);
  // Groups with the most vendors come first; equal counts fall back to key order, so the BEST line
  // always names the same group for the same logins.
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.labels.size() != b.labels.size()) return a.labels.size() > b.labels.size();
    return a.key < b.key;
  });
  std::string text = "ruvo-partwell — saved CAD/distributor logins (read-only; never passwords):\n";
  for (const auto& g : groups) {
    text += fmt::format("\n  [{}] — {} vendor(s):\n", g.key, g.labels.size());
    // Labels are padded to 16 columns. g.users.at finds every label, because each label was added
    // along with its users entry.
    for (const auto& label : g.labels) text += fmt::format("     {:16} {}\n", label, join(g.users.at(label), ", "));
  }
  text += fmt::format(
      "\nBEST profile for sourcing: {} ({} vendors). ruvo-partwell auto-switches to the right signed-in profile per "
      "vendor as it sources — no questions.\n",
      groups.front().key, groups.front().labels.size());

  std::vector<std::pair<std::string, std::vector<std::string>>> browsers(by_browser.begin(), by_browser.end());
  for (auto& [browser, labels] : browsers) sort_labels(labels);
  // stable_sort keeps the map's alphabetical browser order among equal counts, so a tie gives
  // WINNER to the alphabetically first browser.
  std::stable_sort(browsers.begin(), browsers.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  // The denominator counts distinct labels, not keywords. For example, a browser with logins at 3
  // labels shows 3/N, where N is that label count.
  const std::size_t total = distinct_labels().size();
  text += "\n=== Native-browser industry-coverage score ===\n";
  for (const auto& [browser, labels] : browsers)
    text += fmt::format("  {:6} {}/{} vendors  ({})\n", browser, labels.size(), total, join(labels, ", "));
  text += fmt::format("\nWINNER: drive in **{}** — broadest electronics-industry login coverage ({}/{} vendors).\n",
                      browsers.front().first, browsers.front().second.size(), total);
  return text;
}

}  // namespace pw
