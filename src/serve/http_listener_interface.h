// What the HTTP module hands the program: a listener that binds, answers
// every request through one handler on a pool of threads, and stops. The
// HTTP library and the TLS libraries it is built with live in that module
// alone: loading them cost every command a dozen milliseconds, and only
// `serve` listens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "serve/http_exchange.h"

namespace pw {

inline constexpr int kHttpListenerAbi = 1;

struct HttpListenerSettings {
  std::size_t threads = 8;
  long socket_timeout_seconds = 5;  // a client silent this long is dropped
  long keep_alive_seconds = 2;
  std::size_t keep_alive_requests = 50;
  std::size_t max_body_bytes = 0;  // larger requests are refused with 413
  int listen_backlog = 128;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;
// Rewrites a request's Accept-Encoding before the library picks the
// answer's compression ("" drops the header).
using AcceptEncodingFilter = std::function<std::string(std::string_view)>;

struct HttpListenerFunctions {
  int abi = kHttpListenerAbi;
  // The sizes of what crosses the boundary: a module built from other
  // sources than this program is refused instead of misread.
  std::size_t request_size = sizeof(HttpRequest);
  std::size_t response_size = sizeof(HttpResponse);
  std::size_t settings_size = sizeof(HttpListenerSettings);
  std::size_t handler_size = sizeof(HttpHandler);
  void* (*create)(const HttpListenerSettings& settings) = nullptr;
  void (*destroy)(void* listener) = nullptr;
  // The port bound (a free one for port 0), or -1 with the system's error
  // number in `error_number` (0 when it gave none).
  int (*bind)(void* listener, const std::string& address, std::uint16_t port, int* error_number) = nullptr;
  // Answers requests until stop(); request header names arrive lower-cased.
  void (*serve)(void* listener, const HttpHandler& handler, const AcceptEncodingFilter& filter) = nullptr;
  void (*stop)(void* listener) = nullptr;
  bool (*running)(void* listener) = nullptr;
};

inline constexpr const char* kHttpModuleFile = "libpartwell-http.so";
inline constexpr const char* kHttpEntrySymbol = "partwell_http_listener_functions";

}  // namespace pw
