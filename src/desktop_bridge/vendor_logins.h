// The vendors whose logins matter for sourcing: the keywords that recognise
// them in a host or URL, the login pages the agent can open for the user,
// and the report of which saved browser logins cover which vendor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

// A login the user's browser has saved; never a password.
struct SavedLogin {
  std::string browser, profile, host, username;
};

struct VendorKeyword {
  std::string_view keyword;  // matches when it occurs in a host or URL
  std::string_view label;
};

// The first keyword (table order) the text contains.
std::optional<VendorKeyword> vendor_keyword_in(std::string_view text);

// The profile whose logins cover the most vendors, among the saved logins on
// the vendor of `keyword`; of equal counts the last in the list. None when
// no saved login is for that vendor.
std::optional<std::string> profile_for_vendor(const std::vector<SavedLogin>& logins, std::string_view keyword);

struct LoginPage {
  std::string_view alias;
  std::string_view name;
  std::string url;
};

const std::vector<LoginPage>& login_catalog();
// A catalog row by alias, also under its other names; exact spelling only.
const LoginPage* find_login_page(std::string_view alias);

// The `logins` report: vendor coverage of the saved logins by browser
// profile and by browser.
std::string logins_report(const std::vector<SavedLogin>& logins);

}  // namespace pw
