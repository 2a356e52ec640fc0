// Writing a vault login into a URL as HTTP basic-authentication user
// information, so a browser sent to a vendor page arrives signed in. The
// entry chosen is the one whose host matches the URL's host most closely.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "creds/credential_vault.h"

namespace pw {

// The URL's host as the vault compares it: the host the browser goes to
// (`core/url`), empty for text that is not a URL; a bare "host/path" is read
// with "http://" in front of it.
std::string url_host(std::string_view url);

// The URL with the best-matching entry's user name and password written in,
// or unchanged when no entry matches or the URL cannot take them. An exact
// host scores twice its length; a "*.domain" pattern scores the domain's
// length; the earlier entry wins a tie.
std::string embed_credentials(std::string_view url, const std::vector<Credential>& vault);

// The same with this user's vault; its error only when the vault cannot be
// loaded (callers then go on with the URL as given).
Result<std::string> embed_credentials(std::string_view url);

// The URL as it may be shown, logged or stored: any user information
// ("user:pass@") before the host removed. Only the browser ever sees a URL
// with a login in it.
std::string url_without_userinfo(std::string_view url);

}  // namespace pw
