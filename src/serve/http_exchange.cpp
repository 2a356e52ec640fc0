/*
 * Builds the JSON and plain-text answers the routes return, and looks up request headers.
 */
#include "serve/http_exchange.h"

#include "core/text.h"

namespace pw {

namespace {

constexpr const char* kJsonType = "application/json";

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  // Stored names are lower-cased, so the asked name is lower-cased too and any spelling finds it.
  auto it = headers.find(ascii_lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

HttpResponse json_response(int status, const OrderedJson& value) {
  return HttpResponse{status, kJsonType, to_compact_json(value), {}};
}

HttpResponse json_response(int status, const Json& value) {
  return HttpResponse{status, kJsonType, to_compact_json(value), {}};
}

// Every JSON error has the same shape, one error member.
HttpResponse error_response(int status, const std::string& text) {
  OrderedJson body;
  body["error"] = text;
  return json_response(status, body);
}

HttpResponse not_found() { return HttpResponse{404, "text/plain", "not found", {}}; }

}  // namespace pw
