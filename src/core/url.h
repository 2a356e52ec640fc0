// A URL read the way a browser reads it, so every question the program asks
// about one (whose login it gets, which site it names, where a tab already
// is, which host a request came for) gets the answer the browser acts on.
// For the web schemes "\" counts as "/" and any run of slashes follows the
// scheme; the user information ends at the authority's last "@"; a host in
// brackets is an IPv6 literal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

struct Url {
  std::string scheme;       // lower case: "https"
  std::string userinfo;     // as written, before the authority's last "@"
  bool has_userinfo = false;
  std::string host;         // percent-decoded, lower case, "[…]" for IPv6, one trailing dot dropped
  std::string port;         // digits as written, empty when none
  std::string rest;         // path, query and fragment as written, from the first "/", "?" or "#"
  std::string lead;         // the text before the authority: "https://"

  // The port the browser connects to: the written one, else the scheme's
  // default (80, 443), else 0.
  std::uint16_t effective_port() const;
  // "scheme://host" with ":port" only when it is not the scheme's default.
  std::string origin() const;
  // "host:port" with the port made explicit for the web schemes.
  std::string host_and_port() const;
  // The user name and password, percent-decoded.
  std::string username() const;
  std::string password() const;
  // The URL as written without its user information.
  std::string without_userinfo() const;
  // The URL as written with `userinfo` ("user:pass") in front of the host.
  std::string with_userinfo(std::string_view userinfo_text) const;

  std::string hostport_;    // the authority after the user information, as written
};

// nullopt when the text is not a URL with an authority a browser would go
// to: no "scheme:", an empty or malformed host, a port that is not a number
// below 65536. Blanks around the text and tabs and line breaks inside it are
// dropped, as a browser drops them.
std::optional<Url> parse_url(std::string_view text);

// A `Host` header's value ("host", "host:port", "[::1]:8786"), read as the
// authority of an "http://" URL; nullopt when it carries user information
// or is malformed.
std::optional<Url> parse_host_header(std::string_view value);

// Whether the scheme is one of those a browser reads "\" in as "/".
bool is_special_scheme(std::string_view scheme);

}  // namespace pw
