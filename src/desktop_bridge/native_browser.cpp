/*
 * Reads bridge_list replies to find a live native-browser bridge: first without a target, then for
 * each connected desktop. The lister is passed in, so how each call runs is the caller's concern.
 * A reply that failed or held no JSON simply counts as not found.
 */
#include "desktop_bridge/native_browser.h"

namespace pw {

namespace {

bool is_live_native_entry(const Json& entry) {
  const std::string* name = json_string(entry, "name");
  if (!name || *name != "native-browser") return false;
  const Json* paused = json_member(entry, "paused");
  // Paused takes precedence over running: a paused entry is never live, even when its status is
  // running.
  if (paused && paused->is_boolean() && paused->get<bool>()) return false;
  const std::string* status = json_string(entry, "status");
  if (status && *status == "running") return true;
  auto instances = json_uint(entry, "instanceCount");
  // Without status running, a positive instanceCount still makes the entry live; a missing or zero
  // count does not.
  return instances && *instances > 0;
}

}  // namespace

bool has_live_native_browser(const Json& reply) {
  const Json* bridges = json_member(reply, "bridges");
  if (!bridges || !bridges->is_array()) return false;
  for (const auto& entry : *bridges)
    if (is_live_native_entry(entry)) return true;
  return false;
}

NativeBrowser detect_native_browser(const BridgeLister& list_bridges) {
  auto first = list_bridges(std::nullopt);
  if (!first) return {};
  // When it is found untargeted, the target stays empty, so later calls are made without --target.
  if (has_live_native_browser(*first)) return {true, std::nullopt};
  const Json* connected = json_member(*first, "connected");
  if (!connected || !connected->is_array()) return {};
  for (const auto& target : *connected) {
    // Non-string entries in connected are skipped. The first desktop whose reply shows a live
    // bridge wins, and later ones are not asked.
    if (!target.is_string()) continue;
    const auto& name = target.get_ref<const std::string&>();
    auto reply = list_bridges(name);
    if (reply && has_live_native_browser(*reply)) return {true, name};
  }
  return {};
}

}  // namespace pw
