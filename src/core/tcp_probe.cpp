/*
 * Tests whether an IPv4 TCP endpoint accepts a connection, using a non-blocking connect whose wait
 * is bounded by poll, and closing the socket afterwards either way.
 */
#include "core/tcp_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace pw {

bool tcp_connects(const std::string& ipv4_host, std::uint16_t port, std::chrono::milliseconds limit) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Only dotted IPv4 text is accepted; a host name or IPv6 address gives false without any lookup.
  if (::inet_pton(AF_INET, ipv4_host.c_str(), &addr.sin_addr) != 1) return false;

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
      n = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (n < 0 && errno == EINTR);
    // A timeout leaves n at 0 and connected false.
    if (n == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      // A writable socket alone does not mean success; SO_ERROR tells whether the connect
      // completed or failed.
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace pw
