// A validator for answers that are rebuilt on every request: the tag is a
// hash of the body, so an unchanged body keeps its tag and a client that
// sends it back in If-None-Match gets a bodiless 304 instead of the bytes.
#pragma once

#include <string>
#include <string_view>

#include "serve/http_exchange.h"

namespace pw {

// A strong entity tag, quotes included: "\"<16 hex digits>\"".
std::string entity_tag(std::string_view body);

// Whether an If-None-Match value names the tag ("*", or the tag in a
// comma-separated list, weak or strong).
bool entity_tag_matches(std::string_view if_none_match, std::string_view tag);

// The response with its ETag and "Cache-Control: no-cache" (stored copies are
// checked first); a 304 without a body when the request already holds it.
// Only 200 answers are tagged.
HttpResponse with_entity_tag(const HttpRequest& request, HttpResponse response);
// The same with a tag the caller already holds for this body (entity_tag of
// it, computed when the body was made).
HttpResponse with_entity_tag(const HttpRequest& request, HttpResponse response, const std::string& tag);

}  // namespace pw
