// Where the per-user browser host listens and how a request reaches it: a
// Unix socket inside a private folder, one JSON line each way. The folder is
// checked on every use, never assumed: it must be a real directory owned by
// this user with no access for anyone else; the socket itself is 0600 and
// the host refuses a peer of another user.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>

#include "core/error.h"

namespace pw {

// <private runtime folder>/ruvo-partwell-browser-<uid>, created 0700 when missing;
// an error when it exists but is not a private directory of this user.
Result<std::filesystem::path> browser_host_folder();
// The same check on a folder given by the caller.
Status check_private_folder(const std::filesystem::path& folder);

std::filesystem::path host_socket_path(const std::filesystem::path& folder);

// A listening socket at `path` (a stale file there is replaced), mode 0600.
Result<int> listen_on_host_socket(const std::filesystem::path& path);
Result<int> connect_to_host_socket(const std::filesystem::path& path);
// Whether the process at the other end runs as this user.
bool peer_is_this_user(int fd);

// A page's answer may carry a large value; nothing the bridge sends comes near.
inline constexpr std::size_t kMaxLineBytes = 256u << 20;

// A line gathered as its bytes arrive. Only the new bytes are searched for
// the newline, so a stream that never sends one costs its length, not its
// square; past `max_bytes` without one it is refused.
class LineBuffer {
 public:
  explicit LineBuffer(std::size_t max_bytes = kMaxLineBytes) : max_bytes_(max_bytes) {}
  // The line without its newline once `bytes` complete it, nullopt while it
  // is still open; an error once it is longer than allowed.
  Result<std::optional<std::string>> add(std::string_view bytes);

 private:
  std::size_t max_bytes_;
  std::string text_;
};

// One line of text (no newline inside) and its reading back; reading waits up
// to `timeout` and fails on end of input before the newline.
Status write_line(int fd, const std::string& line);
Result<std::string> read_line(int fd, std::chrono::milliseconds timeout, std::size_t max_bytes = kMaxLineBytes);

}  // namespace pw
