// A stand-in for a running dashboard server in black-box tests: it answers
// the dashboard probe (GET /api/library) on the sandbox's dashboard port with
// a chosen status for as long as it lives. With a non-2xx status the port is
// taken but the dashboard does not count as up, so a dashboard the program
// starts in the background cannot take the port either.
#pragma once

#include <atomic>
#include <thread>

#include <httplib.h>

namespace pw::test {

class StubDashboard {
 public:
  explicit StubDashboard(unsigned short port, int library_status = 200);
  ~StubDashboard();
  StubDashboard(const StubDashboard&) = delete;
  StubDashboard& operator=(const StubDashboard&) = delete;

  // How many probes it answered.
  int probes() const { return probes_.load(); }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::atomic<int> probes_{0};
};

}  // namespace pw::test
