#include "core/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace pw {

Result<OpenDirectory> OpenDirectory::open(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return system_error(errno);
  return OpenDirectory(d);
}

OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
  if (this != &other) {
    if (dir_) ::closedir(dir_);
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

OpenDirectory::~OpenDirectory() {
  if (dir_) ::closedir(dir_);
}

Status OpenDirectory::list(std::vector<DirectoryEntry>& entries) {
  ::rewinddir(dir_);
  int fd = ::dirfd(dir_);
  entries.clear();
  while (true) {
    errno = 0;
    dirent* e = ::readdir(dir_);
    if (!e) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirectoryEntry entry;
    entry.name = e->d_name;
    struct stat st {};
    if (e->d_type == DT_DIR) {
      entry.is_directory = true;
    } else if (::fstatat(fd, e->d_name, &st, 0) == 0) {
      entry.is_regular_file = S_ISREG(st.st_mode);
      entry.is_directory = e->d_type == DT_UNKNOWN && S_ISDIR(st.st_mode) &&
                           ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      if (entry.is_regular_file) {
        entry.size = static_cast<std::uint64_t>(st.st_size);
        auto ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        entry.mtime_ms = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
      }
    }
    entries.push_back(std::move(entry));
  }
  if (errno != 0) return system_error(errno);
  return success();
}

bool OpenDirectory::read_file(const std::string& name, std::string& out, std::optional<std::uint64_t> size_hint) const {
  int fd = ::openat(::dirfd(dir_), name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Read straight into the caller's storage at the size the file has now;
  // whatever it gained meanwhile is appended after.
  if (!size_hint) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) size_hint = static_cast<std::uint64_t>(st.st_size);
  }
  out.resize(static_cast<std::size_t>(size_hint.value_or(0)));
  std::size_t got = 0;
  bool ok = true;
  while (true) {
    char more[4096];
    bool into_out = got < out.size();
    ssize_t n = into_out ? ::read(fd, out.data() + got, out.size() - got) : ::read(fd, more, sizeof more);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (into_out) {
      got += static_cast<std::size_t>(n);
    } else {
      out.append(more, static_cast<std::size_t>(n));
      got = out.size();
    }
  }
  out.resize(got);
  ::close(fd);
  return ok;
}

Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir) {
  auto open = OpenDirectory::open(dir);
  if (!open) return open.error();
  std::vector<DirectoryEntry> entries;
  if (auto listed = open->list(entries); !listed) return listed.error();
  return entries;
}

}  // namespace pw
