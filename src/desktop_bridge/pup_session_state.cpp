/*
 * Answers whether a pup window exists for a session, first from the window list and then from a
 * rescan's liveSessions. Unknown means the state could not be learned. It differs from NotOpen,
 * which needs a rescan that ran and answered.
 */
#include "desktop_bridge/pup_session_state.h"

#include "core/json_text.h"
#include "core/text.h"

namespace pw {

namespace {

// The window list is read as text, the member written with or without a
// blank after the colon.
bool lists_session(const std::string& windows, const std::string& session) {
  // JSON encoding quotes and escapes the id as it appears in the list. So abc matches
  // "sessionId":"abc" but not an id that only starts with abc.
  std::string id = to_compact_json(Json(session));
  return contains(windows, "\"sessionId\":" + id) || contains(windows, "\"sessionId\": " + id);
}

}  // namespace

PupSessionState pup_session_state(BridgeClient& bridge, Reporter& out, const std::string& session) {
  auto windows = bridge.browser_list_windows();
  if (!windows) return PupSessionState::Unknown;
  if (lists_session(lossy_utf8(windows->out), session)) return PupSessionState::Open;

  auto rescan = bridge.browser_rescan();
  if (!rescan) return PupSessionState::Unknown;
  // A rescan that ran but exited non-zero counts as NotOpen, not Unknown.
  if (!rescan->success()) return PupSessionState::NotOpen;
  auto reply = parse_json(lossy_utf8(rescan->out));
  if (!reply) return PupSessionState::Unknown;
  if (const Json* live = json_member(*reply, "liveSessions"); live && live->is_array())
    for (const auto& id : *live)
      if (id.is_string() && id.get<std::string>() == session) {
        out.ok("browser_rescan recovered session {}", session);
        return PupSessionState::Open;
      }
  return PupSessionState::NotOpen;
}

}  // namespace pw
