#include "core/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace pw {

Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return system_error(errno);
  int fd = ::dirfd(d);
  std::vector<DirectoryEntry> entries;
  while (true) {
    errno = 0;
    dirent* e = ::readdir(d);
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
  int read_error = errno;
  ::closedir(d);
  if (read_error != 0) return system_error(read_error);
  return entries;
}

}  // namespace pw
