/*
 * Implements lock-file naming and FileLock's descriptor handling: acquire_file_lock opens or
 * creates the hidden lock file, waits for an exclusive flock and hands the descriptor to the
 * FileLock, whose destructor or move assignment closes it and so releases the lock.
 */
#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace pw {

namespace fs = std::filesystem;

fs::path lock_path_for(const fs::path& target) {
  // E.g. /data/inv.json is guarded by /data/.inv.json.lock.
  return target.parent_path() / ("." + target.filename().string() + ".lock");
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

void FileLock::share_with_children(bool share) {
  if (fd_ < 0) return;
  int flags = ::fcntl(fd_, F_GETFD);
  // Clearing FD_CLOEXEC lets exec'd children inherit the descriptor and with it the lock; a failed
  // F_GETFD leaves the flags unchanged.
  if (flags >= 0) ::fcntl(fd_, F_SETFD, share ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC));
}

Status acquire_file_lock(const fs::path& target, FileLock& lock) {
  fs::path path = lock_path_for(target);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error(fmt::format("could not open the lock file {}", path.string())).caused_by(system_error(errno).message());
  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // errno is saved before close, which may overwrite it.
    int saved = errno;
    ::close(fd);
    return Error(fmt::format("could not lock {}", path.string())).caused_by(system_error(saved).message());
  }
  // Assigning a fresh lock first closes any descriptor the caller's lock held, releasing that
  // earlier lock.
  lock = FileLock();
  lock.fd_ = fd;
  return success();
}

}  // namespace pw
