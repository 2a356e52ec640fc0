#include "serve/activity_slot.h"

#include "core/json_text.h"

namespace pw {

HttpAnswer ActivitySlot::post(const std::string& body, std::uint64_t now) {
  if (!parse_json(body)) return {400, R"({"error":"invalid json"})"};
  std::lock_guard<std::mutex> lock(mutex_);
  body_ = body;
  received_at_ = now;
  return {200, R"({"ok":true})"};
}

HttpAnswer ActivitySlot::get(std::uint64_t now) const {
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
  value["_age_seconds"] = now > received ? now - received : 0;
  value["_received_at"] = received;
  return {200, to_compact_json(value)};
}

}  // namespace pw
