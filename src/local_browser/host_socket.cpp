/*
 * Finds and checks the per-user folder holding the host's socket, listens and connects there,
 * checks the peer's user, and moves one newline-ended line each way. LineBuffer gathers a line as
 * its bytes arrive, both for read_line and for the host's own reading; write_line is the sending
 * half.
 */
#include "local_browser/host_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/runtime_settings.h"

namespace pw {

namespace fs = std::filesystem;

Status check_private_folder(const fs::path& folder) {
  // lstat rather than stat: a symlink in the folder's place is refused as not a directory.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    return system_error(errno).context(fmt::format("checking the browser host folder {}", folder.string()));
  auto refuse = [&](const std::string& why) {
    return Error(fmt::format("refusing the browser host folder {}: {}", folder.string(), why));
  };
  if (!S_ISDIR(st.st_mode)) return refuse("not a directory");
  if (st.st_uid != ::geteuid()) return refuse(fmt::format("owned by uid {}, not by this user", st.st_uid));
  // Example: mode 0755 has 055 in its group and other bits, so it is refused and reported as 0755.
  if ((st.st_mode & 077) != 0) return refuse(fmt::format("mode {:04o} lets other users in (want 0700)", st.st_mode & 07777));
  return success();
}

Result<fs::path> browser_host_folder() {
  fs::path folder = private_runtime_dir() / fmt::format("ruvo-partwell-browser-{}", ::geteuid());
  // An existing folder is let through here only to be checked below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return system_error(errno).context(fmt::format("creating the browser host folder {}", folder.string()));
  if (auto checked = check_private_folder(folder); !checked) return checked.error();
  return folder;
}

fs::path host_socket_path(const fs::path& folder) { return folder / "host.sock"; }

namespace {

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the closing NUL, hence >= rather than >.
  if (path.string().size() >= sizeof address.sun_path)
    return Error(fmt::format("socket path too long: {}", path.string()));
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

}  // namespace

Result<int> listen_on_host_socket(const fs::path& path) {
  auto address = socket_address(path);
  if (!address) return address.error();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_error(errno);
  ::unlink(path.c_str());
  // The socket is born 0600: there is no moment when another user could
  // connect before the chmod.
  mode_t old_mask = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&*address), sizeof *address);
  // Saved before umask and chmod can change errno, so a failed bind reports its own error.
  int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    // Reports the first failing step: the bind's errno, else that of chmod or listen.
    int e = bound != 0 ? bind_errno : errno;
    ::close(fd);
    return system_error(e).context(fmt::format("listening on {}", path.string()));
  }
  return fd;
}

Result<int> connect_to_host_socket(const fs::path& path) {
  auto address = socket_address(path);
  if (!address) return address.error();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_error(errno);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0) {
    // errno is saved before close, which could overwrite it.
    int e = errno;
    ::close(fd);
    return system_error(e);
  }
  return fd;
}

bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // When the peer's credentials cannot be read, the peer is treated as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

Status write_line(int fd, const std::string& line) {
  std::string bytes = line + "\n";
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process; partial sends loop until every byte is out.
    ssize_t put = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  return success();
}

Result<std::optional<std::string>> LineBuffer::add(std::string_view bytes) {
  std::size_t newline = bytes.find('\n');
  std::size_t taken = newline == std::string_view::npos ? bytes.size() : newline;
  // Example: with max 10 and 8 bytes held, "abc\n" adds 3, making 11 > 10, an error even though
  // the line ends there.
  if (text_.size() + taken > max_bytes_)
    return Error(fmt::format("a line longer than {} bytes", max_bytes_));
  text_.append(bytes.substr(0, taken));
  if (newline == std::string_view::npos) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text_));
}

Result<std::string> read_line(int fd, std::chrono::milliseconds timeout, std::size_t max_bytes) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  LineBuffer line(max_bytes);
  char chunk[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error("no answer in time");
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return system_error(errno);
    // A poll timeout loops back to the deadline check, which then gives up.
    if (ready == 0) continue;
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error(errno);
    // End of input before the newline fails, even when part of a line has arrived.
    if (got == 0) return Error("the other end closed the connection");
    auto complete = line.add(std::string_view(chunk, static_cast<std::size_t>(got)));
    if (!complete) return complete.error();
    if (*complete) return std::move(**complete);
  }
}

}  // namespace pw
