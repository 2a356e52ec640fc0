/*
 * Wraps one non-blocking, close-on-exec inotify instance. add registers a folder and returns its
 * watch number, and drain empties the queue into sorted, de-duplicated watch numbers, the watches
 * that ended and an overflow flag. sees_every_change judges by the file system's type whether
 * those notices can be relied on. Each call does nothing when the instance could not be created.
 */
#include "core/folder_watch.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pw {

namespace {

// The last two events concern the watched folder itself rather than an entry in it.
constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose every change goes through this machine's kernel.
constexpr std::uint32_t kLocalFileSystems[] = {
    EXT4_SUPER_MAGIC,  // ext2, ext3, ext4
    XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, TMPFS_MAGIC, RAMFS_MAGIC, F2FS_SUPER_MAGIC, OVERLAYFS_SUPER_MAGIC,
    REISERFS_SUPER_MAGIC, MSDOS_SUPER_MAGIC,
    0x2fc12fc1,  // zfs
    0x2011bab0,  // exfat
    0x7366746e,  // ntfs3 (in the kernel)
    0xca451a4e,  // bcachefs
    0x3153464a,  // jfs
};

}  // namespace

bool FolderWatch::sees_every_change(const std::filesystem::path& folder) {
  struct statfs fs {};
  // A folder whose type cannot be learned counts as not fully seen, so the caller falls back to
  // checking it.
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  const auto type = static_cast<std::uint32_t>(fs.f_type);
  return std::find(std::begin(kLocalFileSystems), std::end(kLocalFileSystems), type) != std::end(kLocalFileSystems);
}

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<int> FolderWatch::add(const std::filesystem::path& folder) {
  if (fd_ < 0) return std::nullopt;
  // IN_ONLYDIR refuses anything but a folder, IN_DONT_FOLLOW refuses a link, and IN_EXCL_UNLINK
  // stops events for entries once they are unlinked.
  int wd = ::inotify_add_watch(fd_, folder.c_str(), kFolderEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK);
  if (wd < 0) return std::nullopt;
  return wd;
}

void FolderWatch::remove(int watch) {
  if (fd_ >= 0) ::inotify_rm_watch(fd_, watch);
}

FolderWatch::Notices FolderWatch::drain() {
  Notices notices;
  if (fd_ < 0) return notices;
  alignas(inotify_event) char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each record is a fixed header followed by `len` bytes of name; the offset moves past it
      // before any continue, so the walk stays on record boundaries.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        notices.overflowed = true;
        continue;
      }
      // The watch is reported as changed too, so the caller rechecks that folder's path.
      if (e->mask & (IN_IGNORED | IN_MOVE_SELF)) {
        notices.ended.push_back(e->wd);
        notices.changed.push_back(e->wd);
        continue;
      }
      notices.changed.push_back(e->wd);
    }
  }
  // Many events for one folder collapse to one entry, so each folder is checked once per drain.
  std::sort(notices.changed.begin(), notices.changed.end());
  notices.changed.erase(std::unique(notices.changed.begin(), notices.changed.end()), notices.changed.end());
  return notices;
}

}  // namespace pw
