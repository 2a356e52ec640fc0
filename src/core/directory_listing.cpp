/*
 * Wraps one directory descriptor that listings, folder lookups and file reads all resolve names
 * against, so the directory's path is looked up only once. open and open_folder produce the
 * descriptor, moves hand it over and leave -1 behind, and the destructor closes it. list and
 * regular_files_among both walk raw kernel entries through each_entry, which rewinds first, so
 * either may run repeatedly on one object. read_file opens names relative to the same descriptor
 * and fills a buffer the caller reuses across files.
 */
#include "core/directory_listing.h"

#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace pw {

Result<OpenDirectory> OpenDirectory::open(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  return OpenDirectory(fd);
}

// The moved-from object keeps -1, so its destructor closes nothing.
OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed before the other's is taken, so it does not leak.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenDirectory::~OpenDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Every entry of the open folder `fd`, from its start, straight from the
// kernel into a buffer on the stack: unlike opendir, nothing is allocated
// per directory.
template <typename Visit>
Status each_entry(int fd, Visit&& visit) {
  // Rewinding makes each walk start at the first entry even after an earlier walk left the offset
  // at the end.
  if (::lseek(fd, 0, SEEK_SET) < 0) return system_error(errno);
  // getdents64 packs variable-length records into this buffer; the alignment lets each be read in
  // place as a dirent64.
  alignas(dirent64) char buffer[8192];
  while (true) {
    ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    // A zero return means the kernel has no entries left.
    if (n == 0) return success();
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      // Records differ in length and d_reclen is each record's full size, so the offset moves past
      // it before it is visited.
      at += e->d_reclen;
      visit(*e);
    }
  }
}

}  // namespace

Status OpenDirectory::list(std::vector<DirectoryEntry>& entries, ListingDetail detail) {
  // Clearing keeps the vector's capacity for this listing.
  entries.clear();
  return each_entry(fd_, [&](const dirent64& e) {
    if (std::strcmp(e.d_name, ".") == 0 || std::strcmp(e.d_name, "..") == 0) return;
    if (e.d_name[0] == '.' && is_temporary_file_name(e.d_name)) return;  // a write in progress or left over
    DirectoryEntry entry;
    entry.name = e.d_name;
    struct stat st {};
    // An entry the directory itself reports as a folder is taken without a stat in either detail,
    // so its size and times stay zero.
    if (e.d_type == DT_DIR) {
      entry.is_directory = true;
    } else if (detail == ListingDetail::KindsOnly && e.d_type == DT_REG) {
      entry.is_regular_file = true;
    } else if (detail == ListingDetail::KindsOnly && e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) {
      // a device, socket or pipe: neither kind
    } else if (::fstatat(fd_, e.d_name, &st, 0) == 0) {
      // Reached for every other entry in Full detail and for links and unknown kinds in KindsOnly;
      // this stat follows links, so a link to a regular file counts as one. An entry whose stat
      // fails is still listed, with both kinds false.
      entry.is_regular_file = S_ISREG(st.st_mode);
      // Only an entry of unknown kind can become a folder here, and only when a second stat that
      // does not follow links also sees a folder, so a link to a folder is never one.
      entry.is_directory = e.d_type == DT_UNKNOWN && S_ISDIR(st.st_mode) &&
                           ::fstatat(fd_, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      if (entry.is_regular_file) {
        entry.size = static_cast<std::uint64_t>(st.st_size);
        // Seconds and nanoseconds become whole milliseconds, e.g. 1700 s and 250999999 ns give
        // 1700000 + 250 = 1700250.
        auto ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        // A time before the epoch is clamped to 0, the value that also means unknown.
        entry.mtime_ms = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
        auto ns = [](const timespec& t) {
          // Negative seconds give 0; e.g. 3 s and 5 ns give 3000000005.
          return t.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(t.tv_sec) * 1000000000ULL + t.tv_nsec;
        };
        entry.mtime_ns = ns(st.st_mtim);
        entry.ctime_ns = ns(st.st_ctim);
        entry.inode = static_cast<std::uint64_t>(st.st_ino);
      }
    }
    entries.push_back(std::move(entry));
  });
}

Result<OpenDirectory> OpenDirectory::open_folder(const std::string& name) const {
  // O_NOFOLLOW makes a name that is a symbolic link fail rather than open its target.
  int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  return OpenDirectory(fd);
}

Result<std::uint32_t> OpenDirectory::regular_files_among(const std::vector<std::string>& wanted) {
  // Each wanted name owns one bit of the 32-bit answer, so a 33rd could not be reported.
  if (wanted.size() > 32) return Error("at most 32 names can be asked for at once");
  std::uint32_t found = 0;
  Status listed = each_entry(fd_, [&](const dirent64& e) {
    // Entries known to be neither files nor links are dropped before any name is compared.
    if (e.d_type != DT_REG && e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (wanted[i] != e.d_name) continue;
      struct stat st {};
      // A DT_REG entry counts without a stat; a link or unknown entry is stat'ed with links
      // followed. A name listed twice in wanted gets both bits; e.g. wanted {"a","b"} with only b
      // a regular file gives 0b10 = 2.
      if (e.d_type == DT_REG || (::fstatat(fd_, e.d_name, &st, 0) == 0 && S_ISREG(st.st_mode)))
        found |= std::uint32_t{1} << i;
    }
  });
  if (!listed) return listed.error();
  return found;
}

std::optional<std::string_view> OpenDirectory::read_file(const std::string& name, std::string& storage,
                                                         std::optional<std::uint64_t> size_hint) const {
  int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (!size_hint) {
    struct stat st {};
    // A failed stat or an empty file gives a hint of 0, so the read starts with one byte of room
    // and doubles from there.
    size_hint = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // One byte of room beyond the expected size, so that reaching the end
  // takes no extra round when the size was right.
  std::size_t want = static_cast<std::size_t>(*size_hint) + 1;
  // Storage grows to at least the wanted size and at least doubles, e.g. 100 bytes for a 150-byte
  // hint becomes max(151, 200) = 200.
  if (storage.size() < want) storage.resize(std::max(want, 2 * storage.size()));
  std::size_t got = 0;
  bool ok = true;
  while (true) {
    // A full buffer doubles and reading goes on, so a file larger than its hint is still read
    // whole.
    if (got == storage.size()) storage.resize(2 * storage.size());
    const std::size_t asked = storage.size() - got;
    ssize_t n = ::read(fd, storage.data() + got, asked);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file succeeds; a read error fails the whole call, and the descriptor is still
      // closed below.
      ok = n == 0;
      break;
    }
    got += static_cast<std::size_t>(n);
    // A short read that brings the file to the size the listing saw is its
    // end: asking once more only to be told so would cost a call per file.
    if (static_cast<std::size_t>(n) < asked && got == *size_hint) break;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  // The view points into storage and holds only until storage is next changed, such as by another
  // read_file into it.
  return std::string_view(storage.data(), got);
}

// The descriptor is closed when this returns, after the listing is complete.
Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir, ListingDetail detail) {
  auto open = OpenDirectory::open(dir);
  if (!open) return open.error();
  std::vector<DirectoryEntry> entries;
  if (auto listed = open->list(entries, detail); !listed) return listed.error();
  return entries;
}

}  // namespace pw
