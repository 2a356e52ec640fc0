#include "support/stub_dashboard.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace pw::test {

StubDashboard::StubDashboard(unsigned short port, int library_status) {
  server_.Get("/api/library", [this, library_status](const httplib::Request&, httplib::Response& res) {
    ++probes_;
    res.status = library_status;
    res.set_content("[]", "application/json");
  });
  // Without SO_REUSEPORT (the library's default), so that no other server
  // can share the port with the stub.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (!server_.bind_to_port("127.0.0.1", port))
    throw std::runtime_error("stub dashboard: port " + std::to_string(port) + " is taken");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only ends a server that is already listening.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StubDashboard::~StubDashboard() {
  server_.stop();
  thread_.join();
}

}  // namespace pw::test
