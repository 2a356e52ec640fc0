// The heartbeat every verb sends before a state change. Besides recording
// the stage and pushing it to the dashboard, it seeds a stub record for a new
// chip, scrolls the chip's card into view, nags about incomplete cards,
// turns stage texts that name a source and an outcome into ledger entries,
// and warns when progress phases were skipped. All of that is best-effort:
// a heartbeat never fails because the dashboard, the desktop bridge or a
// file is unavailable.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/process_runner.h"
#include "core/reporter.h"
#include "desktop_bridge/bridge_client.h"
#include "inventory/completeness.h"

namespace pw {

struct HeartbeatContext {
  Reporter& out;
  BridgeClient& bridge;        // for the card scroll
  ProcessRunner runner;        // for the POST
  std::filesystem::path library_root;
  // Delivers the body to the dashboard instead of the POST: the dashboard's
  // answer when delivered, nullopt when not. The dashboard's own heartbeats
  // use it: the server never calls itself over HTTP, where a flood of
  // requests would leave no worker free to answer.
  std::function<std::optional<std::string>(const std::string& body)> deliver = nullptr;
};

// The full heartbeat. Fails only when the record cannot be serialised.
Status emit_heartbeat(HeartbeatContext& ctx, const std::string& mpn, const std::string& stage, std::uint64_t now);

// The chip's card as a heartbeat would seed it (a stub `info.json` when it has
// none) and nothing else: for a batch too large to heartbeat chip by chip.
// True when it was seeded now.
bool seed_chip_card(const std::filesystem::path& library_root, const std::string& mpn, const std::string& stage,
                    std::uint64_t now);

// The completeness counts of a dashboard's answer to the POST, when it
// counted the same library as `library_root` (the same folder, links
// resolved); nullopt for another library, a bare `{"ok":true}` or anything
// unreadable, and then the heartbeat lists the folders itself.
std::optional<LibraryCompleteness> answered_completeness(const std::string& answer,
                                                         const std::filesystem::path& library_root);

// The quiet core: record and POST only, no output. True when delivered.
bool post_heartbeat(const ProcessRunner& runner, const std::string& mpn, const std::string& stage,
                    std::uint64_t now);

// The URL heartbeats are POSTed to.
std::string activity_url();

// Keeps a heartbeat fresh during a long wait: emits once, then re-sends the
// stage every 6 seconds until destroyed (joins within about half a second).
class KeepaliveHeartbeat {
 public:
  KeepaliveHeartbeat(HeartbeatContext& ctx, std::string mpn, std::string stage);
  ~KeepaliveHeartbeat();
  KeepaliveHeartbeat(const KeepaliveHeartbeat&) = delete;
  KeepaliveHeartbeat& operator=(const KeepaliveHeartbeat&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pw
