/*
 * Creates a uniquely named file, fills it, and unlinks it when its owner is destroyed; a move
 * hands the path over and empties the source, so one object unlinks each file.
 */
#include "core/scratch_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace pw {

Result<ScratchFile> ScratchFile::create(const std::filesystem::path& dir, const std::string& stem,
                                        const std::string& suffix, std::string_view bytes) {
  // The suffix length passed below tells mkstemps to leave the suffix alone and replace only the
  // six X before it.
  std::string pattern = (dir / (stem + "-XXXXXX" + suffix)).string();
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600.
  int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return system_error(errno);
  // Wrapped before writing, so every later error return unlinks the file.
  ScratchFile file{std::filesystem::path(pattern)};
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted write is retried; a short write loops on the rest.
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return system_error(e);  // `file` removes the partial copy
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A failed close also discards the file.
  if (::close(fd) != 0) return system_error(errno);
  return file;
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
  // Without this check a self-move would unlink its own file.
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

ScratchFile::~ScratchFile() { remove(); }

void ScratchFile::remove() {
  // Clearing the path makes a later call do nothing.
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace pw
