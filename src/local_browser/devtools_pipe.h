// The browser's debugging protocol spoken over the two pipes a browser
// started with --remote-debugging-pipe reads and writes: each message is one
// JSON object followed by a NUL byte. Commands carry an id and are answered
// by a message with the same id; everything else is an event, kept in order
// until the caller takes it. No port is ever opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/json_text.h"

namespace pw {

class DevtoolsPipe {
 public:
  // Takes ownership of both descriptors.
  DevtoolsPipe(int write_fd, int read_fd);
  ~DevtoolsPipe();
  DevtoolsPipe(const DevtoolsPipe&) = delete;
  DevtoolsPipe& operator=(const DevtoolsPipe&) = delete;

  // Sends one command (on a page session when `session` is not empty) and
  // waits for its answer, keeping the events that arrive meanwhile. The
  // answer's `result` on success; its `error.message` as the error.
  Result<Json> call(const std::string& method, const Json& params = Json::object(), const std::string& session = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Sends a command without waiting for its answer (answers to it are
  // dropped when they arrive).
  Status send(const std::string& method, const Json& params, const std::string& session = {});

  // Sees every event as it arrives, even in the middle of a call (a paused
  // request must be let go while a navigation waits for it); an event it
  // returns false for is kept for next_event.
  void on_event(std::function<bool(const Json&)> handler) { handler_ = std::move(handler); }

  // The oldest event not yet taken, waiting up to `timeout` for one.
  std::optional<Json> next_event(std::chrono::milliseconds timeout);

  // The descriptor to poll for readability alongside other work.
  int read_fd() const { return read_fd_; }
  // Reads what is waiting without blocking; false when the browser has gone.
  bool pump();
  bool closed() const { return closed_; }

 private:
  Status write_message(const Json& message);
  // Reads once (waiting up to `timeout`); false when the pipe closed.
  bool read_some(std::chrono::milliseconds timeout);
  void take_messages();

  int write_fd_;
  int read_fd_;
  bool closed_ = false;
  std::int64_t next_id_ = 1;
  std::string buffer_;
  std::size_t scanned_ = 0;  // how much of buffer_ is known to hold no separator
  std::deque<Json> events_;
  std::function<bool(const Json&)> handler_;
  std::deque<Json> answers_;
};

}  // namespace pw
