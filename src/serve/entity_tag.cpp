/*
 * Tags a 200 answer with a hash of its body and turns it into a bodiless 304 when If-None-Match
 * already names that tag. The one-argument with_entity_tag hashes the body and passes it on to the
 * overload that takes a ready tag.
 */
#include "serve/entity_tag.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/content_hash.h"
#include "core/text.h"

namespace pw {

std::string entity_tag(std::string_view body) { return content_tag(body); }

bool entity_tag_matches(std::string_view if_none_match, std::string_view tag) {
  std::string_view rest = if_none_match;
  // The list is read one comma-separated item at a time with W/ dropped, so against "cd" the value
  // W/"ab", W/"cd" fails on the first item and matches on the second.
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
  return with_entity_tag(request, std::move(response), tag);
}

HttpResponse with_entity_tag(const HttpRequest& request, HttpResponse response, const std::string& tag) {
  if (response.status != 200) return response;
  // These headers go on before the 304 check, so a 304 still carries the ETag and no-cache.
  response.headers.emplace_back("ETag", tag);
  response.headers.emplace_back("Cache-Control", "no-cache");
  if (auto sent = request.header("If-None-Match"); sent && entity_tag_matches(*sent, tag)) {
    response.status = 304;
    response.body.clear();
  }
  return response;
}

}  // namespace pw
