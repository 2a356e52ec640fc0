/*
 * Frames protocol messages over the browser's pipe pair: each outgoing command gets the next id
 * and a closing NUL, and incoming bytes are split at NULs into answers (carrying an id) and
 * events. Reads happen only inside call, next_event and pump, so the handler set by on_event runs
 * only during one of them. call and next_event share the buffer and both queues: an event read
 * during a call waits for a later next_event. After a failed write or a closed read, every later
 * call fails at once.
 */
#include "local_browser/devtools_pipe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pw {

DevtoolsPipe::DevtoolsPipe(int write_fd, int read_fd) : write_fd_(write_fd), read_fd_(read_fd) {}

DevtoolsPipe::~DevtoolsPipe() {
  if (write_fd_ >= 0) ::close(write_fd_);
  if (read_fd_ >= 0) ::close(read_fd_);
}

Status DevtoolsPipe::write_message(const Json& message) {
  if (closed_) return Error("the browser has closed its debugging pipe");
  // The replace handler turns strings that are not valid UTF-8 into replacement characters instead
  // of throwing; the NUL appended next ends the message.
  std::string bytes = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  bytes.push_back('\0');
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t put = ::write(write_fd_, rest.data(), rest.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      closed_ = true;
      return system_error(errno).context("writing to the browser");
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  return success();
}

bool DevtoolsPipe::read_some(std::chrono::milliseconds timeout) {
  if (closed_) return false;
  pollfd fd{read_fd_, POLLIN, 0};
  int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return errno == EINTR;
  // Nothing arriving in time is not a failure: callers check their own deadline and come back.
  if (ready == 0) return true;
  char chunk[65536];
  ssize_t got = ::read(read_fd_, chunk, sizeof chunk);
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN) return true;
    fmt::print(stderr, "debugging pipe: read failed: {}\n", std::strerror(errno));
    closed_ = true;
    return false;
  }
  if (got == 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(got));
  take_messages();
  return true;
}

void DevtoolsPipe::take_messages() {
  // The bytes before `scanned_` were searched before and hold no separator:
  // a long message arriving in many reads is searched once, not once a read.
  std::size_t start = 0, from = scanned_;
  // Example: 3 bytes of a message, a NUL, then 2 bytes of the next: the first is parsed, start
  // becomes 4, the 2 bytes are kept and scanned_ becomes 2, so the next search begins after them.
  for (std::size_t nul; (nul = buffer_.find('\0', from)) != std::string::npos; start = from = nul + 1) {
    auto message = parse_json(std::string_view(buffer_).substr(start, nul - start));
    // Text that does not parse, or is not an object, is dropped without a word.
    if (!message || !message->is_object()) continue;
    // A message with an id is an answer; an event the handler returns true for is consumed and
    // never reaches next_event.
    if (message->contains("id"))
      answers_.push_back(std::move(*message));
    else if (!handler_ || !handler_(*message))
      events_.push_back(std::move(*message));
  }
  buffer_.erase(0, start);
  scanned_ = buffer_.size();
}

bool DevtoolsPipe::pump() {
  if (closed_) return false;
  pollfd fd{read_fd_, POLLIN, 0};
  // Reads until nothing more is ready, so one pump empties what the browser has already written.
  while (::poll(&fd, 1, 0) > 0)
    if (!read_some(std::chrono::milliseconds(0))) return false;
  return !closed_;
}

Status DevtoolsPipe::send(const std::string& method, const Json& params, const std::string& session) {
  Json message = {{"id", next_id_++}, {"method", method}, {"params", params}};
  if (!session.empty()) message["sessionId"] = session;
  return write_message(message);
}

Result<Json> DevtoolsPipe::call(const std::string& method, const Json& params, const std::string& session,
                                std::chrono::milliseconds timeout) {
  // The id send is about to use, read before send increments it.
  std::int64_t id = next_id_;
  if (auto sent = send(method, params, session); !sent) return sent.error();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (auto it = answers_.begin(); it != answers_.end();) {
      const Json* got = json_member(*it, "id");
      if (got && got->is_number_integer() && got->get<std::int64_t>() == id) {
        Json answer = std::move(*it);
        answers_.erase(it);
        if (const Json* error = json_member(answer, "error")) {
          const std::string* text = json_string(*error, "message");
          return Error(fmt::format("{}: {}", method, text ? *text : to_compact_json(*error)));
        }
        const Json* result = json_member(answer, "result");
        return result ? *result : Json::object();
      }
      // Answers to earlier fire-and-forget commands are of no interest.
      if (got && got->is_number_integer() && got->get<std::int64_t>() < id)
        it = answers_.erase(it);
      else
        ++it;
    }
    // Each read waits only for the time left, so the timeout bounds the whole call, not each read.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error(fmt::format("{}: the browser did not answer in time", method));
    if (!read_some(left)) return Error(fmt::format("{}: the browser has gone away", method));
  }
}

std::optional<Json> DevtoolsPipe::next_event(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Stops once the deadline passes or the pipe closes; an event already queued is still returned.
  while (events_.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(left)) break;
  }
  if (events_.empty()) return std::nullopt;
  Json event = std::move(events_.front());
  events_.pop_front();
  return event;
}

}  // namespace pw
