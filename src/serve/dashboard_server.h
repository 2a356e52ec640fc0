// The dashboard's HTTP server: the HTTP library on a small pool of threads,
// forwarding every request to the DashboardRouter. Several threads matter: a
// request that waits (a kick's heartbeat POSTs back to this same server, a
// reveal waits for the editor) must not stop the others.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "core/error.h"
#include "core/reporter.h"
#include "serve/dashboard_router.h"

namespace pw {

// The address the dashboard listens on: 127.0.0.1, so only this machine
// reaches it (the reverse proxy of a container forwards from there too).
// PARTWELL_BIND names another address, e.g. 0.0.0.0 to open it wider.
Result<std::string> dashboard_bind_address();

// The routes' view of this process: the library and stores it resolves,
// `machine` (child processes, the clock), and heartbeats printed on `out`.
DashboardDeps process_dashboard_deps(const Machine& machine, std::uint16_t port, Reporter& out, std::ostream& err);

class DashboardServer {
 public:
  DashboardServer();
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Binds address:port (port 0 picks a free one). Fails with
  // "bind <address>:<port>: <system error>".
  Status bind(const std::string& address, std::uint16_t port);
  // "127.0.0.1:8786" ("[::1]:8786" for IPv6) once bound.
  const std::string& bound_address() const { return bound_; }
  std::uint16_t port() const { return port_; }

  // Answers requests through a router built from `deps` (its port set to
  // the bound one) until stop() is called.
  void serve(DashboardDeps deps);
  void stop();
  bool running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string bound_;
  std::string address_;  // as given to bind, without the port
  std::uint16_t port_ = 0;
};

}  // namespace pw
