// The browser host's clients, read side by side. Each client sends one
// request line and waits for one answer line. A client that connects and
// says nothing, or says it slowly, holds up nobody: its bytes are gathered
// as they come while the others are read and answered, and it is dropped
// when its time is up. Complete requests are answered one at a time (there
// is one browser to drive).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "local_browser/host_socket.h"

namespace pw {

struct HostClientLimits {
  std::chrono::milliseconds request_time{10000};  // from connecting to the request's newline
  std::size_t max_request_bytes = 16u << 20;
  std::size_t max_waiting = 64;  // clients still sending; the oldest is dropped for a newer one
};

class HostClients {
 public:
  // `answer` turns a request line into the answer line; `refusal` is the
  // answer a peer of another user gets instead.
  using Answer = std::function<std::string(const std::string& request)>;
  HostClients(int listener, Answer answer, std::string refusal, HostClientLimits limits = {});

  // Waits up to `wait` for a new client, a client's bytes or `other_fd`
  // (none when negative); then accepts, reads, answers the requests that are
  // complete and drops clients past their time. Returns `other_fd`'s events,
  // nullopt when the wait itself failed.
  std::optional<short> poll_once(std::chrono::milliseconds wait, int other_fd);

  // Requests answered so far.
  std::size_t answered() const { return answered_; }
  std::size_t waiting() const { return clients_.size(); }

 private:
  struct Client {
    UniqueFd fd;
    LineBuffer line;
    std::chrono::steady_clock::time_point deadline;
  };
  void accept_one();
  // False once the client is done with (answered, gone or refused).
  bool read_from(Client& client);

  int listener_;
  Answer answer_;
  std::string refusal_;
  HostClientLimits limits_;
  std::vector<Client> clients_;
  std::size_t answered_ = 0;
};

}  // namespace pw
