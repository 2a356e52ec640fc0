#include "creds/url_credentials.h"

#include <fmt/format.h>

#include "core/text.h"
#include "core/url.h"

namespace pw {

namespace {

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
  auto parsed = parse_url(url);
  // A bare "host/path" is read as the address bar reads it.
  if (!parsed && url.substr(0, url.find('/')).find(':') == std::string_view::npos)
    parsed = parse_url("http://" + std::string(url));
  return parsed ? parsed->host : std::string();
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
  auto parsed = parse_url(url);
  // A login the URL already carries is the caller's choice: never add a second.
  if (!parsed || parsed->has_userinfo) return std::string(url);
  return parsed->with_userinfo(fmt::format("{}:{}", percent_encode(best->username), percent_encode(best->password)));
}

Result<std::string> embed_credentials(std::string_view url) {
  auto vault = load_credentials();
  if (!vault) return vault.error();
  return embed_credentials(url, *vault);
}

std::string url_without_userinfo(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && parsed->has_userinfo ? parsed->without_userinfo() : std::string(url);
}

}  // namespace pw
