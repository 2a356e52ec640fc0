/*
 * Serves the host's socket one round at a time: each round polls the listener, one extra
 * descriptor and every client still sending, answers each client whose request line is complete,
 * drops the rest past their deadline, then accepts at most one new connection. Answers are written
 * inside the round, one after another.
 */
#include "local_browser/host_clients.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

namespace pw {

namespace {

// An answer is written to a client that asked for it; one that stops reading
// may hold the host this long at most.
constexpr std::chrono::seconds kAnswerWriteTime{10};

void limit_send_time(int fd) {
  timeval limit{static_cast<time_t>(kAnswerWriteTime.count()), 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

HostClients::HostClients(int listener, Answer answer, std::string refusal, HostClientLimits limits)
    : listener_(listener), answer_(std::move(answer)), refusal_(std::move(refusal)), limits_(limits) {}

void HostClients::accept_one() {
  // Nothing pending or a failed accept ends this call; a refused peer is closed when fd leaves
  // scope.
  UniqueFd fd{::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)};
  if (!fd) return;
  limit_send_time(fd.get());
  if (!peer_is_this_user(fd.get())) {
    (void)write_line(fd.get(), refusal_);
    return;
  }
  // With max_waiting at 64, a 65th client drops the oldest.
  if (clients_.size() >= limits_.max_waiting) clients_.erase(clients_.begin());
  clients_.push_back(Client{std::move(fd), LineBuffer(limits_.max_request_bytes),
                            std::chrono::steady_clock::now() + limits_.request_time});
}

bool HostClients::read_from(Client& client) {
  char chunk[65536];
  for (;;) {
    // Reads until the socket is drained; EAGAIN keeps the client for later bytes.
    ssize_t got = ::recv(client.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (got == 0) return false;
    auto line = client.line.add(std::string_view(chunk, static_cast<std::size_t>(got)));
    if (!line) return false;
    if (!*line) continue;
    (void)write_line(client.fd.get(), answer_(**line));
    ++answered_;
    // One request per connection: after its answer the client is dropped, whether the write worked
    // or not.
    return false;
  }
}

std::optional<short> HostClients::poll_once(std::chrono::milliseconds wait, int other_fd) {
  auto now = std::chrono::steady_clock::now();
  // Example: wait 1000 ms with a client due in 200 ms polls for 200 ms, so that client is dropped
  // on time; one already overdue makes the wait 0.
  for (const auto& c : clients_)
    wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now)));
  std::vector<pollfd> fds;
  fds.push_back({listener_, POLLIN, 0});
  fds.push_back({other_fd, POLLIN, 0});  // poll skips a negative descriptor
  for (const auto& c : clients_) fds.push_back({c.fd.get(), POLLIN, 0});
  int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), static_cast<int>(wait.count()));
  if (ready < 0) return errno == EINTR ? std::optional<short>(0) : std::nullopt;

  // Clients accepted in this round are read in the next one.
  std::vector<Client> kept;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    // fds[0] is the listener, fds[1] other_fd and fds[i + 2] client i; a client with no events is
    // kept unread.
    bool open = fds[i + 2].revents == 0 || read_from(clients_[i]);
    if (open && clients_[i].deadline > std::chrono::steady_clock::now()) kept.push_back(std::move(clients_[i]));
  }
  clients_ = std::move(kept);
  // Accepting after the loop keeps clients_ in step with the fds built above.
  if (fds[0].revents & POLLIN) accept_one();
  return other_fd >= 0 ? fds[1].revents : short{0};
}

}  // namespace pw
