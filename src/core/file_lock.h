// Advisory locks that serialise the read-modify-write of a shared file
// between processes. The agent's commands and the ones the dashboard starts
// run side by side; without the lock two writers that read the same record
// would each write back their own change and one would be lost.
//
// The lock is flock(2) on a hidden file beside the target (".<name>.lock").
// It dies with its holder, so a lock file left by a killed process never
// blocks anyone; the file itself is never removed (removing it would let two
// writers lock two different files). Readers take no lock: every write is a
// rename, so a reader sees either the old or the new file.
#pragma once

#include <filesystem>
#include <type_traits>
#include <utility>

#include "core/error.h"

namespace pw {

// The lock file that guards `target`.
std::filesystem::path lock_path_for(const std::filesystem::path& target);

// An exclusive lock held until destruction. Move-only.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }

  // Whether the child programs started from now on inherit the lock. When
  // they do and the holder is killed, the lock stays held until the last of
  // them has ended, so nobody takes over while a child is still at work.
  void share_with_children(bool share);

  // Blocks until the lock beside `target` is ours. The target's folder must
  // exist; the lock file is created when missing.
  friend Status acquire_file_lock(const std::filesystem::path& target, FileLock& lock);

 private:
  int fd_ = -1;
};

Status acquire_file_lock(const std::filesystem::path& target, FileLock& lock);

// The one door for a read-modify-write of a shared file: runs `update`
// (which reads `target`, changes it and writes it back) while holding the
// lock beside it. `update` returns a Status or a Result<T>; when the lock
// cannot be taken, that error is returned and `update` does not run.
template <class Update>
auto locked_update(const std::filesystem::path& target, Update&& update) -> std::invoke_result_t<Update&> {
  FileLock lock;
  if (auto taken = acquire_file_lock(target, lock); !taken) return taken.error();
  return update();
}

}  // namespace pw
