#include "serve/entity_tag.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/text.h"

namespace pw {

std::string entity_tag(std::string_view body) {
  // FNV-1a: a change detector, not a secret; 64 bits make a collision
  // between two states of one library practically impossible.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : body) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return fmt::format("\"{:016x}-{:x}\"", h, body.size());
}

bool entity_tag_matches(std::string_view if_none_match, std::string_view tag) {
  std::string_view rest = if_none_match;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (item == "*") return true;
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == tag) return true;
  }
  return false;
}

HttpResponse with_entity_tag(const HttpRequest& request, HttpResponse response) {
  if (response.status != 200) return response;
  std::string tag = entity_tag(response.body);
  response.headers.emplace_back("ETag", tag);
  response.headers.emplace_back("Cache-Control", "no-cache");
  if (auto sent = request.header("If-None-Match"); sent && entity_tag_matches(*sent, tag)) {
    response.status = 304;
    response.body.clear();
  }
  return response;
}

}  // namespace pw
