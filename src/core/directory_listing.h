// One pass over a directory with one stat per entry: what the inventory
// needs for every chip on every dashboard poll, so it is kept lean. The
// directory can be kept open to read its files by name, without resolving
// the directory's path again for each file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pw {

struct DirectoryEntry {
  std::string name;
  bool is_regular_file = false;  // links followed
  bool is_directory = false;     // links not followed
  std::uint64_t size = 0;        // regular files only
  std::uint64_t mtime_ms = 0;    // regular files only; 0 when unknown
  // What tells a rewritten file from the one seen before (regular files
  // only): an edit in place changes the change time even when it keeps the
  // size and sets the modification time back; a replacement by rename brings
  // another inode.
  std::uint64_t mtime_ns = 0, ctime_ns = 0, inode = 0;
};

// How much a listing asks of each entry: sizes and times (one stat per
// entry), or only names and kinds, taken from the directory itself where the
// file system gives them (a link is still followed to learn its kind).
enum class ListingDetail { Full, KindsOnly };

class OpenDirectory {
 public:
  // Fails when the directory cannot be opened.
  static Result<OpenDirectory> open(const std::filesystem::path& dir);

  OpenDirectory(OpenDirectory&& other) noexcept;
  OpenDirectory& operator=(OpenDirectory&& other) noexcept;
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  ~OpenDirectory();

  // Replaces `entries` with the entries as they are now, in the order the
  // file system lists them (the vector's storage is reused). Fails when the
  // directory cannot be read.
  Status list(std::vector<DirectoryEntry>& entries, ListingDetail detail = ListingDetail::Full);

  // The named folder inside this one, without resolving this one's path
  // again; a link is not followed. Fails when it cannot be opened.
  Result<OpenDirectory> open_folder(const std::string& name) const;

  // Which of the `wanted` names (at most 32) are regular files here (links
  // followed): bit i for wanted[i]. Names are compared where the file
  // system hands them over, nothing is kept per entry, and only a link or an
  // entry of unknown kind is asked its kind, and only when its name is
  // wanted. Fails when the directory cannot be read.
  Result<std::uint32_t> regular_files_among(const std::vector<std::string>& wanted);

  // The whole content of the named file, read into `storage` (which only
  // ever grows, so one buffer serves many files); nullopt when the file
  // cannot be opened or read. `size_hint` (the size a listing saw) saves
  // asking for it. The file is read to its end either way; a short read
  // that brings it to the expected size is taken as that end.
  std::optional<std::string_view> read_file(const std::string& name, std::string& storage,
                                            std::optional<std::uint64_t> size_hint = {}) const;

 private:
  explicit OpenDirectory(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The entries of `dir` in the order the file system lists them. Fails when
// the directory cannot be opened or read.
Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir,
                                                   ListingDetail detail = ListingDetail::Full);

}  // namespace pw
