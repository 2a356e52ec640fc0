// Whether the user's own browser can be driven through the desktop
// application's native-browser bridge, and on which desktop. With several
// desktops connected the untargeted bridge list may not show it, so each
// connected desktop is asked in turn.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/json_text.h"

namespace pw {

struct NativeBrowser {
  bool found = false;
  std::optional<std::string> target;  // the desktop it was found on, when it took a --target
};

// A bridge_list reply, or nullopt when the call could not run or printed no JSON.
using BridgeLister = std::function<std::optional<Json>(const std::optional<std::string>& target)>;

// Whether the reply's `bridges` hold a live native-browser entry: named
// "native-browser", not paused, and running or with a positive instance count.
bool has_live_native_browser(const Json& bridge_list_reply);

// Asks without a target first, then with each target the first reply lists
// as `connected`, in order.
NativeBrowser detect_native_browser(const BridgeLister& list_bridges);

}  // namespace pw
