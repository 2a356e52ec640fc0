// serve and app: the dashboard server in this process.
#include <cstdint>
#include <memory>

#include "cli/commands.h"

namespace pw::cli {

namespace {

constexpr std::uint16_t kDashboardPort = 8786;

void add_port_option(CLI::App* cmd, std::uint16_t& port) {
  cmd->add_option("--port", port, "Port to listen on")
      ->type_name("<PORT>")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
}

}  // namespace

void register_serve(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "serve",
                           "Run the viewer HTTP server, to be opened in any browser on the local machine at that port");
  auto port = std::make_shared<std::uint16_t>(kDashboardPort);
  add_port_option(cmd, *port);
  tree.on_run(cmd, [port](CommandContext&) { return not_built("serve"); });
}

void register_app(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), "app", "Start the viewer + open it in a Vantio webview tab");
  auto port = std::make_shared<std::uint16_t>(kDashboardPort);
  add_port_option(cmd, *port);
  tree.on_run(cmd, [port](CommandContext&) { return not_built("app"); });
}

}  // namespace pw::cli
