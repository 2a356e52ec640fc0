// Where the per-user browser host listens and how a request reaches it: a
// Unix socket inside a private folder, one JSON line each way. The folder is
// checked on every use, never assumed: it must be a real directory owned by
// this user with no access for anyone else; the socket itself is 0600 and
// the host refuses a peer of another user.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace pw {

// <runtime folder>/ruvo-partwell-browser-<uid>, created 0700 when missing;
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

// One line of text (no newline inside) and its reading back; reading waits up
// to `timeout` and fails on end of input before the newline.
Status write_line(int fd, const std::string& line);
Result<std::string> read_line(int fd, std::chrono::milliseconds timeout);

}  // namespace pw
