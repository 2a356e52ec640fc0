// Every route of the dashboard server, behind one call: a request in, its
// answer out. Everything the routes touch outside their arguments (the
// library, the stores, the clock, child programs, heartbeats) comes in
// through DashboardDeps, so the routes are tested without a socket or a real
// library.
//
// The router is called from several server threads at once. Between
// requests it keeps the activity slot and the chip records of the last
// library answer (inventory/inventory_cache.h); each has its own mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/machine.h"
#include "inventory/inventory_cache.h"
#include "serve/activity_slot.h"
#include "serve/http_exchange.h"
#include "serve/request_body.h"
#include "serve/request_origin.h"
#include "serve/viewer_dispatch.h"

namespace pw {

// At most this many kicks start their programs at once.
inline constexpr unsigned kMaxKicksStarting = 6;

// A request body above this size is refused (413) rather than read.
inline constexpr std::size_t kMaxRequestBodyBytes = 4 * 1024 * 1024;

struct DashboardDeps {
  std::uint16_t port = 0;                                  // the server's own, for /proxy/<port>
  std::string bound_address;                               // the address listened on, a host requests may name
  // Further hosts requests may name (URLs or "host[:port]"): the public
  // address behind the proxy and the user's own list.
  std::vector<std::string> extra_hosts;
  std::function<std::filesystem::path()> library_root;    // resolved on every request
  std::function<std::filesystem::path()> projects_file;
  std::function<Result<std::filesystem::path>()> credentials_file;
  // Where the inventory's records are kept between runs; none keeps nothing.
  std::optional<std::filesystem::path> snapshot_folder;
  // Programs a request waits for, the kicked subcommands it starts, and the
  // clock (Unix seconds, read once per request).
  Machine machine;
  std::string self_program;                                // this program, for the kicks
  // The rest of a kick's heartbeat once the router has put it into the
  // activity slot; it must return without waiting for this server.
  std::function<void(const std::string& mpn, const std::string& stage)> heartbeat;
  // The outline refresh after an up-axis change; the router runs it on a
  // thread of its own that nobody waits for.
  std::function<void(const std::filesystem::path& chip_dir, const std::string& mpn)> refresh_outline;
  // POST /api/open once the body is read: opens a chip artefact in a viewer
  // (checks the MPN and the chip directory itself).
  std::function<HttpAnswer(const OpenRequest& request, const std::filesystem::path& library_root)> open_viewer;
  // POST /api/deliver once the MPN and chip directory are checked.
  std::function<OrderedJson(const std::string& mpn, const std::filesystem::path& chip_dir, const std::string& target)>
      deliver;
};

class DashboardRouter {
 public:
  explicit DashboardRouter(DashboardDeps deps);

  HttpResponse handle(const HttpRequest& request);
  // Reads the library's records ahead of the first poll.
  void warm_up();

 private:
  HttpResponse get(const HttpRequest& request, const std::string& path);
  HttpResponse post(const HttpRequest& request, const std::string& path, const std::string& query);
  HttpResponse remove(const std::string& path);

  HttpResponse post_activity(const std::string& body);
  HttpResponse library(const HttpRequest& request);
  HttpResponse meta();
  HttpResponse chip(const std::string& raw_mpn);
  HttpResponse projects();
  HttpResponse library_sync();
  HttpResponse validation_report();
  HttpResponse credentials();
  HttpResponse asset(const std::string& remainder);
  HttpResponse thumb(const std::string& remainder);
  HttpResponse svg(const std::string& raw_mpn);
  HttpResponse reveal(const RequestBody& body);
  HttpResponse open_viewer(const RequestBody& body);
  HttpResponse deliver(const RequestBody& body);
  HttpResponse save_credential(const RequestBody& body);
  HttpResponse delete_credential(const std::string& raw_host);
  HttpResponse orientation(const RequestBody& body);
  HttpResponse kick(const std::string& action, const std::string& raw_mpn, const std::string& query);

  DashboardDeps deps_;
  RequestOrigin origin_;
  ActivitySlot activity_;
  InventoryCache inventory_;
  // Kicks being started right now. Starting a program takes a worker for a
  // while; a flood of kicks beyond this many is answered "busy" at once so
  // the other requests always find a worker.
  std::atomic<unsigned> kicks_starting_{0};
};

}  // namespace pw
