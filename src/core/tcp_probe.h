#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pw {

// True when a TCP connection to host:port opens within the time limit. The
// connection is closed again at once.
bool tcp_connects(const std::string& ipv4_host, std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace pw
