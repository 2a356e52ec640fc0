// The HTTP library behind the program's listener (serve/http_listener_interface.h).
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <cerrno>

#include <httplib.h>

#include "serve/http_listener_interface.h"

namespace {

struct Listener {
  httplib::Server http;
  socket_t last_socket = -1;  // the last socket the library asked options for
  int backlog = 128;
};

// Answers from this size on are sent in pieces of the second size.
constexpr std::size_t kStreamedFrom = std::size_t{1} << 20;
constexpr std::size_t kStreamedPiece = std::size_t{64} << 10;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void* create(const pw::HttpListenerSettings& settings) {
  auto* listener = new Listener;
  httplib::Server& http = listener->http;
  // The listening socket must not leak into the programs the server starts:
  // a kicked subcommand outlives the server and would keep the port bound.
  // Only SO_REUSEADDR: with SO_REUSEPORT a second server could share the port.
  http.set_socket_options([listener](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    fcntl(sock, F_SETFD, fcntl(sock, F_GETFD) | FD_CLOEXEC);
    listener->last_socket = sock;
  });
  std::size_t threads = settings.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http.set_payload_max_length(settings.max_body_bytes);
  http.set_read_timeout(settings.socket_timeout_seconds, 0);
  http.set_write_timeout(settings.socket_timeout_seconds, 0);
  http.set_keep_alive_timeout(settings.keep_alive_seconds);
  http.set_keep_alive_max_count(settings.keep_alive_requests);
  listener->backlog = settings.listen_backlog;
  return listener;
}

void destroy(void* listener) { delete static_cast<Listener*>(listener); }

int bind(void* opaque, const std::string& address, std::uint16_t port, int* error_number) {
  auto* listener = static_cast<Listener*>(opaque);
  errno = 0;
  int bound = port == 0 ? listener->http.bind_to_any_port(address)
                        : (listener->http.bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    *error_number = errno;
    return -1;
  }
  // The library listens with a queue of 5 pending connections (fixed when
  // it was built), which drops connections on a busy moment of the page.
  // The socket that bound is the last one it set up; listening again on it
  // only lengthens its queue.
  if (listener->last_socket >= 0) ::listen(listener->last_socket, listener->backlog);
  return bound;
}

void serve(void* opaque, const pw::HttpHandler& handler, const pw::AcceptEncodingFilter& filter) {
  auto* listener = static_cast<Listener*>(opaque);
  auto forward = [&handler, &filter](const httplib::Request& req, httplib::Response& res) {
    // The library picks the answer's compression from this request after the
    // handler returns; the request object is its own, handed over as const.
    if (filter && req.has_header("Accept-Encoding")) {
      auto& headers = const_cast<httplib::Headers&>(req.headers);
      std::string accepted = filter(req.get_header_value("Accept-Encoding"));
      headers.erase("Accept-Encoding");
      if (!accepted.empty()) headers.emplace("Accept-Encoding", accepted);
    }
    pw::HttpRequest request{req.method, req.target, {}, req.body, {}};
    for (const auto& [name, value] : req.headers) {
      auto [at, fresh] = request.headers.insert_or_assign(lower(name), value);
      if (!fresh && std::find(request.repeated_headers.begin(), request.repeated_headers.end(), at->first) ==
                        request.repeated_headers.end())
        request.repeated_headers.push_back(at->first);
    }
    // HTTP/1.1 requires a Host. The library drops one sent empty; kept
    // empty here, the Host check refuses it like any host not served here.
    if (req.version == "HTTP/1.1" && !request.headers.count("host")) request.headers["host"] = "";
    pw::HttpResponse answer = handler(request);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    if (answer.body.size() < kStreamedFrom || req.method == "HEAD") {
      res.set_content(answer.body, answer.content_type);
      return;
    }
    // A large answer (the library's, tens of megabytes) goes out piece by
    // piece as it is compressed: given whole, the library compresses all of
    // it before the first byte leaves, and the page waited that long (most
    // of a second) for the first records it shows.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    res.set_chunked_content_provider(answer.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
      std::size_t n = std::min(kStreamedPiece, body->size() - std::min(offset, body->size()));
      if (n > 0 && !sink.write(body->data() + offset, n)) return false;
      if (offset + n >= body->size()) sink.done();
      return true;
    });
  };
  httplib::Server& http = listener->http;
  // HEAD requests reach the GET handler.
  http.Get(".*", forward);
  http.Post(".*", forward);
  http.Put(".*", forward);
  http.Patch(".*", forward);
  http.Delete(".*", forward);
  http.Options(".*", forward);
  // What the library answers by itself (no route for the method, a body
  // over the limit, a malformed request) gets the same bodies as the routes.
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 404) {
      res.set_content("not found", "text/plain");
    } else if (res.status == 413) {
      res.set_content(R"({"error":"request body too large"})", "application/json");
    }
  });
  http.listen_after_bind();
}

void stop(void* listener) {
  auto& http = static_cast<Listener*>(listener)->http;
  if (http.is_running()) http.stop();
}

bool running(void* listener) { return static_cast<Listener*>(listener)->http.is_running(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) const pw::HttpListenerFunctions* partwell_http_listener_functions() {
  static const pw::HttpListenerFunctions functions = [] {
    pw::HttpListenerFunctions f;
    f.create = &create;
    f.destroy = &destroy;
    f.bind = &bind;
    f.serve = &serve;
    f.stop = &stop;
    f.running = &running;
    return f;
  }();
  return &functions;
}
