// Change notices for folders (Linux inotify): what lets a long-running
// reader skip listing folders nothing has touched. A notice is queued for
// any change of an entry directly in a watched folder — created, deleted,
// renamed, written, attributes changed — and for the folder itself going.
//
// Notices can be lost (the kernel's queue overflows, some network file
// systems send none), so a reader keeps a way to check a folder itself and
// uses it when told `overflowed` or when a watch cannot be had.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace pw {

class FolderWatch {
 public:
  FolderWatch();  // without notices when the system gives no watch instance
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool available() const { return fd_ >= 0; }

  // Whether notices tell every change of the folder's file system: true on
  // a local disk or in memory, where every write passes through this
  // machine's kernel; false on network and user-space file systems (and
  // when the type cannot be learned), where changes made elsewhere may send
  // none.
  static bool sees_every_change(const std::filesystem::path& folder);

  // Watches a real folder (a link is not followed); the watch number, or
  // nullopt when it cannot be had (no instance, the user's watch limit).
  // A folder watched twice keeps its number.
  std::optional<int> add(const std::filesystem::path& folder);
  void remove(int watch);

  struct Notices {
    std::vector<int> changed;  // watch numbers; a folder that went is among them
    // Watches that no longer watch the folder's path: dropped by the kernel
    // (folder deleted or unmounted), or following the folder elsewhere
    // (moved); the latter are still to be removed.
    std::vector<int> ended;
    bool overflowed = false;   // some notices were lost: check everything
  };
  // What arrived since the last call; never waits.
  Notices drain();

 private:
  int fd_ = -1;
};

}  // namespace pw
