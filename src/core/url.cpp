/*
 * Parses text into a Url the way a browser splits it. It cleans the text, checks and lower-cases
 * the scheme, skips the slashes after it, and cuts the authority at the first path, query or
 * fragment sign. User information, host and port are then read from that authority. Both parsers
 * keep the authority as written after any login in hostport_, so the accessors can rebuild the URL
 * with or without user information.
 */
#include "core/url.h"

#include <array>

#include "core/text.h"

namespace pw {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // Schemes without a default, file among them, give 0.
  return 0;
}

// Blanks and control characters around the text go, and tabs and line
// breaks anywhere in it: "https://a.com\n@b.com" is "https://a.com@b.com".
std::string cleaned(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Characters a browser refuses in a host name (besides controls and blanks).
bool forbidden_in_host(char c) {
  static constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || kForbidden.find(c) != std::string_view::npos;
}

// Reads "[userinfo@]host[:port]" into `url`; false when it is malformed.
bool read_authority(std::string_view authority, Url& url) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    url.has_userinfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    // Only a port may follow the closing bracket: "[::1]x" is refused.
    if (!after.empty() && after.front() != ':') return false;
    if (!after.empty()) port = after.substr(1);
    std::string_view inside = host.substr(1, host.size() - 2);
    if (inside.empty()) return false;
    // Inside the brackets only hex digits, colons and dots are allowed; the address is not checked
    // further.
    for (char c : inside)
      if (!(is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) return false;
    url.host = ascii_lower(host);
  } else {
    // Without brackets the first colon starts the port, so "a:b:c" leaves the port "b:c", which
    // the digit check refuses.
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    // Decoding comes before the forbidden-character check, so "%2F" becomes '/' and is then
    // refused.
    std::string name = unicode_lower(percent_decode(host));
    // Only one trailing dot is dropped, and a lone "." stays, so the host is not left empty.
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    if (name.empty()) return false;
    for (char c : name)
      if (forbidden_in_host(c)) return false;
    url.host = std::move(name);
  }
  unsigned long number = 0;
  // The check inside the loop stops before the number can overflow. "0080" is stored as "80", and
  // a colon with no digits leaves the port empty.
  for (char c : port) {
    if (!is_digit(c)) return false;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    if (number > 65535) return false;
  }
  if (!port.empty()) url.port = std::to_string(number);
  return true;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> kSpecial = {"http", "https", "ws", "wss", "ftp", "file"};
  for (auto s : kSpecial)
    if (s == scheme) return true;
  return false;
}

std::optional<Url> parse_url(std::string_view raw) {
  const std::string text = cleaned(raw);
  std::size_t colon = text.find(':');
  // The scheme must start with a letter and ends at the first colon.
  if (colon == std::string::npos || colon == 0 || !is_letter(text[0])) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    if (!(is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
  }
  Url url;
  url.scheme = ascii_lower(std::string_view(text).substr(0, colon));
  const bool special = is_special_scheme(url.scheme);
  std::size_t start = colon + 1;
  if (special) {
    while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  } else {
    // Other schemes need "//" right after the colon; without it there is no authority, and the
    // text is not taken as a URL.
    if (text.compare(start, 2, "//") != 0) return std::nullopt;
    start += 2;
  }
  std::size_t end = text.find_first_of(special ? "/\\?#" : "/?#", start);
  if (end == std::string::npos) end = text.size();
  // lead keeps the scheme, colon and slashes exactly as written, so rebuilding reproduces them.
  url.lead = text.substr(0, start);
  url.rest = text.substr(end);
  std::string_view authority = std::string_view(text).substr(start, end - start);
  if (!read_authority(authority, url)) return std::nullopt;
  // The authority after the last '@' is kept raw, before the host is decoded or lower-cased.
  url.hostport_ = std::string(url.has_userinfo ? authority.substr(authority.rfind('@') + 1) : authority);
  return url;
}

std::optional<Url> parse_host_header(std::string_view value) {
  std::string_view text = trim(value);
  // A value with '@', a slash, '?' or '#' is refused before reading, so neither user information
  // nor a path gets in.
  if (text.empty() || text.find_first_of("@/\\?#") != std::string_view::npos) return std::nullopt;
  Url url;
  url.scheme = "http";
  url.lead = "http://";
  if (!read_authority(text, url)) return std::nullopt;
  url.hostport_ = std::string(text);
  return url;
}

std::uint16_t Url::effective_port() const {
  // When the parsers set port, it holds only digits below 65536, so stoul succeeds and the cast
  // keeps the value.
  if (!port.empty()) return static_cast<std::uint16_t>(std::stoul(port));
  return default_port(scheme);
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (!port.empty() && effective_port() != default_port(scheme)) out += ":" + port;
  return out;
}

std::string Url::host_and_port() const {
  std::uint16_t number = effective_port();
  // With no written port and no default, only the host comes back.
  return number ? host + ":" + std::to_string(number) : host;
}

// Everything before the first ':' is the user name; without a colon, the whole userinfo is.
std::string Url::username() const { return percent_decode(std::string_view(userinfo).substr(0, userinfo.find(':'))); }

std::string Url::password() const {
  auto colon = userinfo.find(':');
  return colon == std::string::npos ? std::string() : percent_decode(std::string_view(userinfo).substr(colon + 1));
}

std::string Url::without_userinfo() const { return lead + hostport_ + rest; }

std::string Url::with_userinfo(std::string_view userinfo_text) const {
  // The given text is inserted as is, without encoding.
  return lead + std::string(userinfo_text) + "@" + hostport_ + rest;
}

}  // namespace pw
