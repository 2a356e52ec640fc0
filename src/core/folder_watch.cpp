#include "core/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pw {

namespace {

constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<int> FolderWatch::add(const std::filesystem::path& folder) {
  if (fd_ < 0) return std::nullopt;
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
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        notices.overflowed = true;
        continue;
      }
      if (e->mask & IN_IGNORED) {
        notices.ended.push_back(e->wd);
        notices.changed.push_back(e->wd);
        continue;
      }
      notices.changed.push_back(e->wd);
    }
  }
  std::sort(notices.changed.begin(), notices.changed.end());
  notices.changed.erase(std::unique(notices.changed.begin(), notices.changed.end()), notices.changed.end());
  return notices;
}

}  // namespace pw
