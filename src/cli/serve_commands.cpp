// serve and app: the dashboard server in this process. Other commands that
// need the dashboard running start `ruvo-partwell serve --port <port>` in the
// background and probe the port.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "cli/commands.h"
#include "core/process.h"
#include "core/runtime_settings.h"
#include "core/shared_output.h"
#include "serve/dashboard_server.h"
#include "tools/sibling_tools.h"

namespace pw::cli {

namespace {

void add_port_option(CLI::App* cmd, std::uint16_t& port) {
  cmd->add_option("--port", port, "Port to listen on")
      ->type_name("<PORT>")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
}

void print_listening(Reporter& out, const DashboardServer& server) {
  out.line("ruvo-partwell viewer listening on http://{}", server.bound_address());
  out.line("(open in Vantio via `ruvo-partwell app`, or visit in any browser)");
}

// While the server runs, its request threads print (heartbeats, viewer
// notes) beside this thread: from here on every line goes through one owner.
struct ServerOutput {
  SharedOutput out_stream, err;
  Reporter out;
  explicit ServerOutput(CommandContext& ctx) : out_stream(ctx.out.stream()), err(ctx.err), out(out_stream) {}
};

Status run_serve(CommandContext& ctx, std::uint16_t port) {
  auto address = dashboard_bind_address();
  if (!address) return address.error();
  ServerOutput output(ctx);
  DashboardServer server;
  if (auto bound = server.bind(*address, port); !bound) return bound.error();
  print_listening(output.out, server);
  server.serve(process_dashboard_deps(ctx.machine, server.port(), output.out, output.err));
  return success();
}

// The server runs on a thread of its own while this one opens the webview
// tab; a server that cannot start ends its thread quietly (the tab then shows
// whatever answers on that port).
Status run_app(CommandContext& ctx, std::uint16_t port) {
  ServerOutput output(ctx);
  DashboardServer server;
  std::promise<void> started;
  std::atomic<bool> server_done{false};
  std::thread server_thread([&] {
    started.set_value();
    auto address = dashboard_bind_address();
    if (address && server.bind(*address, port)) {
      print_listening(output.out, server);
      server.serve(process_dashboard_deps(ctx.machine, server.port(), output.out, output.err));
    }
    server_done = true;
  });
  started.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // The server is stopped before this command returns an error, so the
  // thread can be joined.
  auto stop_server = [&] {
    while (!server_done && !server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop();
    server_thread.join();
  };

  const std::string url = loopback_url(port);
  output.out.line("opening {} in Vantio webview", url);
  auto opened = run_inheriting(tools::workspace_tab_open(url));
  if (!opened) {
    stop_server();
    return opened.error().context("running ruvo-cli workspace tab-open");
  }
  if (*opened != 0) {
    stop_server();
    return Error("ruvo-cli workspace tab-open returned non-zero exit");
  }
  server_thread.join();
  return success();
}

}  // namespace

void register_serve(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "serve",
                           "Run the viewer HTTP server, to be opened in any browser on the local machine at that port");
  auto port = std::make_shared<std::uint16_t>(dashboard_port());
  add_port_option(cmd, *port);
  tree.on_run(cmd, [port](CommandContext& ctx) { return run_serve(ctx, *port); });
}

void register_app(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "app", "Start the viewer + open it in a Vantio webview tab");
  auto port = std::make_shared<std::uint16_t>(dashboard_port());
  add_port_option(cmd, *port);
  tree.on_run(cmd, [port](CommandContext& ctx) { return run_app(ctx, *port); });
}

}  // namespace pw::cli
