// One pass over a directory with one stat per entry: what the inventory
// needs for every chip on every dashboard poll, so it is kept lean.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw {

struct DirectoryEntry {
  std::string name;
  bool is_regular_file = false;  // links followed
  bool is_directory = false;     // links not followed
  std::uint64_t size = 0;        // regular files only
  std::uint64_t mtime_ms = 0;    // regular files only; 0 when unknown
};

// The entries of `dir` in the order the file system lists them. Fails when
// the directory cannot be opened or read.
Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir);

}  // namespace pw
