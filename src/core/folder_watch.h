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

  // Watches a real folder (a link is not followed); the watch number, or
  // nullopt when it cannot be had (no instance, the user's watch limit).
  // A folder watched twice keeps its number.
  std::optional<int> add(const std::filesystem::path& folder);
  void remove(int watch);

  struct Notices {
    std::vector<int> changed;  // watch numbers; a folder that went is among them
    std::vector<int> ended;    // watches the kernel dropped (folder deleted or unmounted)
    bool overflowed = false;   // some notices were lost: check everything
  };
  // What arrived since the last call; never waits.
  Notices drain();

 private:
  int fd_ = -1;
};

}  // namespace pw
