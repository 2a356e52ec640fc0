// The dashboard's activity feed: the single latest heartbeat POSTed to it,
// replaced by each POST and served back with its age. Requests are served
// on several threads, so the slot is guarded by a mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace pw {

struct HttpAnswer {
  int status = 200;
  std::string body;  // JSON
};

class ActivitySlot {
 public:
  // Stores the body exactly as received when it is any JSON value.
  HttpAnswer post(const std::string& body, std::uint64_t now);
  // `{}` when empty; an object gains `_age_seconds`, `_received_at` and
  // `working` (`heartbeat_shows_work`, judged by the time it was received);
  // any other value is answered as it was stored.
  HttpAnswer get(std::uint64_t now) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> body_;
  std::uint64_t received_at_ = 0;
};

}  // namespace pw
