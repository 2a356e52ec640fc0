#include "serve/dashboard_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/environment.h"
#include "core/loadable_module.h"
#include "core/text.h"
#include "creds/credential_vault.h"
#include "deliver/deliver.h"
#include "heartbeat/emit_heartbeat.h"
#include "inventory/inventory_snapshot.h"
#include "library/library_root.h"
#include "projects/project_store.h"
#include "desktop_bridge/bridge_client.h"
#include "serve/background_queue.h"
#include "serve/http_listener_interface.h"
#include "serve/outline_refresh.h"
#include "serve/request_origin.h"
#include "serve/response_encoding.h"
#include "tools/builtin_fallback.h"

namespace pw {

namespace {

constexpr const char* kDefaultBindAddress = "127.0.0.1";
// Enough for a browser's parallel connections (each keeps a thread while it
// is kept alive) with room left for clients that are slow to send.
constexpr std::size_t kServerThreads = 32;
// A client silent this long while sending a request or reading an answer is
// dropped, so that slow or stalled connections cannot hold every worker.
constexpr time_t kSocketTimeoutSeconds = 5;
// An idle kept-alive connection holds a worker: it is closed after this long
// or after this many requests, and the browser simply opens another.
constexpr time_t kKeepAliveSeconds = 2;
constexpr std::size_t kKeepAliveRequests = 50;
// Kick heartbeats waiting for their printed part; more are shown only.
constexpr std::size_t kPendingHeartbeats = 32;

bool is_numeric_address(const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::string address_with_port(const std::string& address, std::uint16_t port) {
  return address.find(':') != std::string::npos ? fmt::format("[{}]:{}", address, port)
                                                 : fmt::format("{}:{}", address, port);
}

// The probe below sets its socket up as the listener sets its own.
void listening_socket_options(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  fcntl(sock, F_SETFD, fcntl(sock, F_GETFD) | FD_CLOEXEC);
}

Result<const HttpListenerFunctions*> http_listener_functions() {
  auto entry = loadable_module_symbol(kHttpModuleFile, kHttpEntrySymbol);
  if (!entry) return entry.error();
  using Entry = const HttpListenerFunctions* (*)();
  const HttpListenerFunctions* f = reinterpret_cast<Entry>(*entry)();
  HttpListenerFunctions expected;
  if (!f || f->abi != expected.abi || f->request_size != expected.request_size ||
      f->response_size != expected.response_size || f->settings_size != expected.settings_size ||
      f->handler_size != expected.handler_size || !f->create || !f->destroy || !f->bind || !f->serve || !f->stop ||
      !f->running)
    return Error(fmt::format("{} was built from other sources than this program", kHttpModuleFile));
  return f;
}

// Binds a socket the way the server will, to learn the system's reason when
// the address cannot be had (the HTTP library reports only yes or no).
Status try_bind(const std::string& address, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    return Error(gai_strerror(rc));
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    freeaddrinfo(found);
    return system_error(e);
  }
  listening_socket_options(fd);
  int rc = ::bind(fd, found->ai_addr, found->ai_addrlen);
  int e = errno;
  ::close(fd);
  freeaddrinfo(found);
  if (rc != 0) return system_error(e);
  return success();
}

}  // namespace

Result<std::string> dashboard_bind_address() {
  auto configured = env_text("PARTWELL_BIND");
  if (!configured || trim(*configured).empty()) return std::string(kDefaultBindAddress);
  std::string address(trim(*configured));
  if (!is_numeric_address(address))
    return Error(fmt::format("PARTWELL_BIND must be an IP address, such as 0.0.0.0 (got {})", address));
  return address;
}

DashboardDeps process_dashboard_deps(const Machine& machine, std::uint16_t port, Reporter& out, std::ostream& err) {
  // Heartbeats print on the server's output; one at a time keeps their
  // lines together.
  auto output_lock = std::make_shared<std::mutex>();
  DashboardDeps deps;
  deps.port = port;
  deps.library_root = [] { return library_root(); };
  deps.projects_file = [] { return projects_file(); };
  deps.credentials_file = [] { return credentials_file(); };
  deps.snapshot_folder = snapshot_folder();
  deps.machine = machine;
  auto self = self_executable_path();
  deps.self_program = self ? self->string() : "ruvo-partwell";
  // The router has already put a kick's heartbeat into the activity slot;
  // the rest of it (stub record, card scroll, nags, ledger, output) runs
  // off the request's worker.
  auto heartbeats = std::make_shared<BackgroundQueue>(kPendingHeartbeats);
  deps.heartbeat = [heartbeats, output_lock, machine, &out, &err](const std::string& mpn, const std::string& stage) {
    bool queued = heartbeats->post([output_lock, machine, &out, &err, mpn, stage] {
      std::lock_guard<std::mutex> lock(*output_lock);
      BridgeClient bridge = BridgeClient::from_environment(out, err);
      HeartbeatContext context{out, bridge, machine.run, library_root(), [](const std::string&) { return std::optional<std::string>(""); }};
      (void)emit_heartbeat(context, mpn, stage, machine.now_seconds());
    });
    if (!queued) {
      std::lock_guard<std::mutex> lock(*output_lock);
      out.warn("heartbeat {} → {} shown on the dashboard only: too many are waiting", mpn, stage);
    }
  };
  deps.refresh_outline = [run = machine.run](const std::filesystem::path& chip_dir, const std::string& mpn) {
    outline_refresh(tools::with_builtin_fallback(run, tools::fallback_inputs_from_environment()), chip_dir, mpn);
  };
  // One dispatcher for the whole server: it keeps the desktop-status cache.
  ViewerHost viewer_host = ViewerHost::system(machine);
  viewer_host.dashboard_port = port;
  auto viewers = std::make_shared<ViewerDispatch>(std::move(viewer_host), out);
  deps.open_viewer = [viewers](const OpenRequest& request, const std::filesystem::path& root) {
    return viewers->open(request, root);
  };
  deps.deliver = [run = machine.run, now_seconds = [machine] { return machine.now_seconds(); }, &out, &err](const std::string& mpn, const std::filesystem::path& dir,
                                                 const std::string& target) {
    BridgeClient bridge = BridgeClient::from_environment(out, err);
    return deliver(bridge, run, mpn, dir, target, local_kicad_from_environment(now_seconds()));
  };
  return deps;
}

struct DashboardServer::Impl {
  const HttpListenerFunctions* http = nullptr;
  void* listener = nullptr;
  std::unique_ptr<DashboardRouter> router;
  std::thread warm_up;  // joined before the router goes
  ~Impl() {
    if (warm_up.joinable()) warm_up.join();
    if (listener) http->destroy(listener);
  }
};

DashboardServer::DashboardServer() : impl_(std::make_unique<Impl>()) {}

DashboardServer::~DashboardServer() { stop(); }

Status DashboardServer::bind(const std::string& address, std::uint16_t port) {
  auto fail = [&](const std::string& reason) {
    return Error(fmt::format("bind {}: {}", address_with_port(address, port), reason));
  };
  if (auto probe = try_bind(address, port); !probe) return fail(probe.error().message());

  auto http = http_listener_functions();
  if (!http) return http.error().context(fmt::format("bind {}", address_with_port(address, port)));
  HttpListenerSettings settings;
  settings.threads = kServerThreads;
  settings.socket_timeout_seconds = kSocketTimeoutSeconds;
  settings.keep_alive_seconds = kKeepAliveSeconds;
  settings.keep_alive_requests = kKeepAliveRequests;
  settings.max_body_bytes = kMaxRequestBodyBytes;
  // The page opens many connections at once (a card's pictures, the polls,
  // the actions): a short queue of pending connections drops some.
  settings.listen_backlog = 128;
  if (impl_->listener) impl_->http->destroy(impl_->listener);
  impl_->http = *http;
  impl_->listener = impl_->http->create(settings);
  int error_number = 0;
  int bound = impl_->http->bind(impl_->listener, address, port, &error_number);
  if (bound <= 0) return fail(port == 0 ? "no free port" : std::strerror(error_number ? error_number : EADDRINUSE));
  port_ = static_cast<std::uint16_t>(bound);
  bound_ = address_with_port(address, port_);
  address_ = address;
  return success();
}

void DashboardServer::serve(DashboardDeps deps) {
  deps.port = port_;
  deps.bound_address = address_;
  auto configured = configured_dashboard_hosts(port_);
  deps.extra_hosts.insert(deps.extra_hosts.end(), configured.begin(), configured.end());
  impl_->router = std::make_unique<DashboardRouter>(std::move(deps));
  DashboardRouter& router = *impl_->router;
  // The library's records are read while the server already answers: the
  // page's first poll finds them ready (or waits for this one read, never a
  // second).
  impl_->warm_up = std::thread([&router] { router.warm_up(); });

  impl_->http->serve(impl_->listener, [&router](const HttpRequest& request) { return router.handle(request); },
                     [](std::string_view accepted) { return accept_encoding_without_brotli(accepted); });
}

void DashboardServer::stop() {
  if (impl_ && impl_->listener) impl_->http->stop(impl_->listener);
}

bool DashboardServer::running() const { return impl_->listener && impl_->http->running(impl_->listener); }

}  // namespace pw
