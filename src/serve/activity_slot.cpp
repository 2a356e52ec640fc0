/*
 * Keeps the latest posted heartbeat text and its arrival time under a mutex. On each read it adds
 * the heartbeat's age and a working flag judged from that age.
 */
#include "serve/activity_slot.h"

#include "core/json_text.h"
#include "heartbeat/heartbeat_record.h"

namespace pw {

HttpAnswer ActivitySlot::post(const std::string& body, std::uint64_t now) {
  if (!parse_json(body)) return {400, R"({"error":"invalid json"})"};
  std::lock_guard<std::mutex> lock(mutex_);
  body_ = body;
  received_at_ = now;
  return {200, R"({"ok":true})"};
}

HttpAnswer ActivitySlot::get(std::uint64_t now) const {
  // The copy is taken under the lock and parsed after the lock is released, so a slow parse never
  // holds up a concurrent post.
  std::string stored;
  std::uint64_t received;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!body_) return {200, "{}"};
    stored = *body_;
    received = received_at_;
  }
  auto parsed = parse_ordered_json(stored);
  if (!parsed || !parsed->is_object()) return {200, stored};
  OrderedJson& value = *parsed;
  // The age is zero when the clock reads earlier than the receipt; received 100 and now 130 give
  // 30.
  const std::uint64_t age = now > received ? now - received : 0;
  value["_age_seconds"] = age;
  value["_received_at"] = received;
  auto text = [&value](const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  value["working"] = heartbeat_shows_work(text("mpn"), text("stage"), age);
  return {200, to_compact_json(value)};
}

}  // namespace pw
