// One HTTP request and its answer as plain values, so the dashboard's routes
// can be driven without a socket. The HTTP server library only copies its
// request into an HttpRequest and writes the HttpResponse back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace pw {

struct HttpRequest {
  std::string method;
  std::string target;                          // path and query exactly as sent
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  // Names (lower-cased) of headers sent more than once; `headers` keeps the
  // last value. A browser never repeats the headers the origin checks read.
  std::vector<std::string> repeated_headers;

  // The header's value, by any spelling of its name.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type
};

// Compact JSON with "Content-Type: application/json".
HttpResponse json_response(int status, const OrderedJson& value);
HttpResponse json_response(int status, const Json& value);
// {"error": text}
HttpResponse error_response(int status, const std::string& text);
// 404 with the plain-text body "not found".
HttpResponse not_found();

}  // namespace pw
