// Where a vault login may travel on its way to a site. The built-in browser
// gets every URL over its private socket and takes the login out before the
// page sees it. The desktop client (or a program named in its place) fixes
// how it is called: the URL is one of its process arguments, which every
// local user can read under /proc while it runs. There a login in a URL is
// announced once, and PARTWELL_DESKTOP_URL_LOGINS=0 keeps logins out of the
// URLs (the site then asks the user to sign in).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/reporter.h"
#include "desktop_bridge/bridge_backend.h"

namespace pw {

// Whether what a bridge call carries can be read by other local users.
bool arguments_seen_by_local_users(const BridgeBackend& backend);

// PARTWELL_DESKTOP_URL_LOGINS as given: "0" keeps logins out of URLs.
bool logins_kept_out_of_urls(const std::optional<std::string>& setting);

// The URL `backend` is handed: `with_login` (the URL with the vault's login
// written in), or `url` as given where the login would be seen and the
// setting keeps it out.
const std::string& url_for_backend(const std::string& url, const std::string& with_login,
                                   const BridgeBackend& backend, bool keep_out);

// The warning a command prints the first time a login travels in a bridge
// call where local users can read it (a URL with a login, the CSE script);
// `marker` (in the configuration folder) remembers that it was shown.
// Nothing is printed for the built-in browser or once the marker exists.
void warn_once_about_seen_login(Reporter& out, const BridgeBackend& backend, const std::filesystem::path& marker);

// The marker's place: <configuration folder>/desktop-login-warning-shown.
std::optional<std::filesystem::path> login_warning_marker();

}  // namespace pw
