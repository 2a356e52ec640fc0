#include "creds/url_credentials.h"

#include <fmt/format.h>

#include "core/text.h"

namespace pw {

namespace {

constexpr std::string_view kSchemeEnd = "://";

// How well a vault host matches the URL host; nullopt when it does not.
std::optional<std::size_t> match_score(const std::string& entry_host, const std::string& host) {
  std::string pattern = unicode_lower(entry_host);
  if (pattern.size() > 1 && pattern.starts_with("*.")) {
    std::string domain = pattern.substr(2);
    if (host == domain || host.ends_with("." + domain)) return domain.size();
    return std::nullopt;
  }
  if (host == pattern) return 2 * pattern.size();
  return std::nullopt;
}

}  // namespace

std::string url_host(std::string_view url) {
  auto scheme_end = url.find(kSchemeEnd);
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + kSchemeEnd.size());
  // A browser reads "\" like "/" in web URLs: "https://evil.example\.ti.com/"
  // goes to evil.example, so the host must end there too or a "*.ti.com"
  // login would be handed to it.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return unicode_lower(authority.substr(0, authority.find(':')));
}

std::string embed_credentials(std::string_view url, const std::vector<Credential>& vault) {
  const std::string host = url_host(url);
  const Credential* best = nullptr;
  std::size_t best_score = 0;
  for (const auto& entry : vault) {
    auto score = match_score(entry.host, host);
    if (score && (!best || *score > best_score)) {
      best = &entry;
      best_score = *score;
    }
  }
  if (!best) return std::string(url);
  auto scheme_end = url.find(kSchemeEnd);
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::string_view after = url.substr(scheme_end + kSchemeEnd.size());
  // Any "@" after the scheme may already be user information; never add a second.
  if (contains(after, "@")) return std::string(url);
  return fmt::format("{}://{}:{}@{}", url.substr(0, scheme_end), percent_encode(best->username),
                     percent_encode(best->password), after);
}

Result<std::string> embed_credentials(std::string_view url) {
  auto vault = load_credentials();
  if (!vault) return vault.error();
  return embed_credentials(url, *vault);
}

std::string url_without_userinfo(std::string_view url) {
  auto scheme_end = url.find(kSchemeEnd);
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::size_t start = scheme_end + kSchemeEnd.size();
  std::string_view rest = url.substr(start);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(rest.substr(at + 1));
}

}  // namespace pw
