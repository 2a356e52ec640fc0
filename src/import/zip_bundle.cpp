/*
 * Reads a ZIP archive's central directory straight from the file with pread, checks it against
 * count, size, ratio and overlap limits, then extracts its regular members under a target folder.
 * read_zip_listing finds the end record (and its zip64 form), parses each listing entry into a
 * ZipMember and marks directories, links and special files. check_zip_limits judges the whole
 * listing before any byte is written. extract_zip then treats each member on its own, recording a
 * reason for each one it refuses and stopping only on I/O or zlib errors; member data is inflated
 * as raw deflate and held to the declared size and CRC-32.
 */
#include "import/zip_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "core/input_limits.h"
#include "core/text.h"
#include "core/unique_fd.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfCentral = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfCentral = 0x06064b50;
// The end record is 22 fixed bytes followed by a comment of at most 0xFFFF bytes, so it always
// lies within the file's last 22 + 0xFFFF bytes.
constexpr std::size_t kEndOfCentralSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
// A listing larger than this is not a CAD bundle (10,000 members with long
// names take a few MB).
constexpr std::uint64_t kMaxCentralDirectoryBytes = 64ull << 20;
// Small members compress far better than large ones without being bombs; the
// ratio is only held against members above this size.
constexpr std::uint64_t kRatioCheckedFrom = 1ull << 20;
constexpr std::size_t kChunk = 64 * 1024;

// ZIP stores its fields little-endian; these assemble them byte by byte regardless of the host's
// byte order.
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t get64(const unsigned char* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

Status read_at(int fd, std::uint64_t offset, void* into, std::size_t size) {
  auto* out = static_cast<unsigned char*>(into);
  std::size_t got = 0;
  while (got < size) {
    // pread leaves the file offset alone, so one descriptor serves reads at scattered offsets;
    // short reads and EINTR are retried until all bytes arrive, and end of file before that is an
    // error.
    ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) return Error("unexpected end of file");
    got += static_cast<std::size_t>(n);
  }
  return success();
}

Error not_a_zip(const std::string& why) { return Error("not a zip bundle this program can read").caused_by(why); }

struct CentralDirectory {
  std::uint64_t entries = 0, size = 0, offset = 0;
};

Result<CentralDirectory> find_central_directory(int fd, std::uint64_t file_size) {
  if (file_size < kEndOfCentralSize) return not_a_zip("too short");
  // Only the tail that can hold the end record is read: all 100 bytes of a 100-byte file, the last
  // 65,557 bytes of a large one.
  std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndOfCentralSize + kMaxCommentSize));
  std::vector<unsigned char> tail(tail_size);
  std::uint64_t tail_start = file_size - tail_size;
  if (auto s = read_at(fd, tail_start, tail.data(), tail_size); !s) return s.error();
  // The scan starts at the last position where a 22-byte record still fits and moves backward, so
  // the last signature in the file wins; with no match, at wraps to the maximum size_t.
  std::size_t at = tail_size - kEndOfCentralSize + 1;
  while (at-- > 0)
    if (get32(&tail[at]) == kEndOfCentral) break;
  if (at == static_cast<std::size_t>(-1)) return not_a_zip("no end-of-directory record");
  const unsigned char* end = &tail[at];
  // The ZIP end record holds the entry count at offset 10, the listing size at 12 and its offset
  // at 16; nonzero disk numbers at 4 and 6 mean a multi-part archive.
  CentralDirectory cd{get16(end + 10), get32(end + 12), get32(end + 16)};
  if (get16(end + 4) != 0 || get16(end + 6) != 0) return not_a_zip("split over several disks");

  // A field at its all-ones maximum means the real value lives in the zip64 end record, found
  // through the 20-byte locator just before the end record.
  bool zip64 = cd.entries == 0xFFFF || cd.size == 0xFFFFFFFF || cd.offset == 0xFFFFFFFF;
  std::uint64_t end_offset = tail_start + at;
  if (zip64) {
    if (end_offset < 20) return not_a_zip("no zip64 locator");
    unsigned char locator[20];
    if (auto s = read_at(fd, end_offset - 20, locator, sizeof locator); !s) return s.error();
    if (get32(locator) != kZip64Locator) return not_a_zip("no zip64 locator");
    std::uint64_t record_offset = get64(locator + 8);
    unsigned char record[56];
    // Tested as a difference, so a record offset near UINT64_MAX cannot wrap the sum and pass.
    if (record_offset > file_size || file_size - record_offset < sizeof record)
      return not_a_zip("zip64 record outside the file");
    if (auto s = read_at(fd, record_offset, record, sizeof record); !s) return s.error();
    if (get32(record) != kZip64EndOfCentral) return not_a_zip("bad zip64 record");
    // The zip64 record replaces all three values, not only those that were at their maximum.
    cd = {get64(record + 32), get64(record + 40), get64(record + 48)};
  }
  // The listing must lie wholly inside the file; the size is compared with file_size - offset so
  // the test cannot overflow.
  if (cd.offset > file_size || cd.size > file_size - cd.offset) return not_a_zip("listing outside the file");
  return cd;
}

// The sizes and offset a zip64 extra field stands in for.
void apply_zip64_extra(ZipMember& m, const unsigned char* extra, std::size_t size, bool want_size,
                       bool want_compressed, bool want_offset) {
  std::size_t i = 0;
  // Extra fields are id/length pairs; a field whose length runs past the block ends the walk,
  // leaving the 32-bit values as read.
  while (i + 4 <= size) {
    std::uint16_t id = get16(extra + i), length = get16(extra + i + 2);
    std::size_t data = i + 4;
    if (data + length > size) return;
    if (id == 0x0001) {
      // The zip64 field stores only the values whose 32-bit slot was all ones, in the order size,
      // compressed size, offset, so each is read only when wanted and p advances only past those
      // taken.
      std::size_t p = data, stop = data + length;
      if (want_size && p + 8 <= stop) m.size = get64(extra + p), p += 8;
      if (want_compressed && p + 8 <= stop) m.compressed_size = get64(extra + p), p += 8;
      if (want_offset && p + 8 <= stop) m.local_header_offset = get64(extra + p);
      return;
    }
    i = data + length;
  }
}

void classify(ZipMember& m, std::uint16_t made_by, std::uint32_t external) {
  // A trailing slash or backslash, or the DOS directory attribute, marks a directory; for entries
  // made on Unix the mode in the upper 16 bits of the external attributes then decides, overriding
  // both.
  if (!m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\')) m.is_directory = true;
  if ((external & 0x10) != 0) m.is_directory = true;  // the DOS directory bit
  constexpr unsigned kUnix = 3;
  if ((made_by >> 8) != kUnix) return;
  unsigned mode = external >> 16;
  switch (mode & S_IFMT) {
    // A zero file type carries no mode, so the guess from the name and DOS bit stands.
    case 0: break;
    case S_IFREG: m.is_directory = false; break;
    case S_IFDIR: m.is_directory = true; break;
    case S_IFLNK: m.is_link = true; m.is_directory = false; break;
    // Devices, FIFOs, sockets and any other type are flagged special and later refused.
    default: m.is_special = true; m.is_directory = false; break;
  }
}

// The member's path below the extraction folder as its components, or why
// it may not be extracted.
Result<std::vector<std::string>> safe_components(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return Error("its name holds control characters");
  std::string path = name;
  // Backslashes count as separators too, so a name like "..\x" is caught by the ".." test below.
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!path.empty() && path.front() == '/') return Error("its name is an absolute path");
  // A leading drive letter such as "C:" counts as absolute.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return Error("its name is an absolute path");
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") return Error("its name leads out of the bundle (\"..\")");
    // Empty and "." components are dropped, so "a//./b" becomes {a, b}; ".." anywhere is refused
    // rather than resolved.
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  if (parts.empty()) return Error("its name is empty");
  return parts;
}

Status write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    // write may accept fewer bytes than asked; the loop carries on from where it stopped, retrying
    // on EINTR.
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return success();
}

// A member's refusal: why it was left out, as opposed to the bundle failing.
struct Refusal {
  std::string why;
};

// Creates the folders leading to the member, each one a real folder of
// our own (never a link), and opens the member's file for writing.
std::variant<Refusal, Error, int> open_member_file(const fs::path& into, const std::vector<std::string>& parts) {
  fs::path dir = into;
  // Every component but the last is a folder; mkdir either creates it with mode 0700 or finds one
  // already there.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    dir /= parts[i];
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Refusal{std::strerror(errno)};
    struct stat st {};
    // lstat, not stat, so a symbolic link in the folder's place fails the check instead of being
    // followed out of the target.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Refusal{"its folder clashes with a file of the same name"};
  }
  fs::path file = dir / parts.back();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_EXCL with O_NOFOLLOW means an existing file or link at the path is never opened for
    // writing.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return Refusal{std::strerror(errno)};
    // A later member of the same name replaces the earlier one, as a
    // re-extraction would; only a plain file of our own is replaced.
    struct stat st {};
    // A link, a folder or anything else that is not a regular file fails this test and is refused
    // rather than removed.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::unlink(file.c_str()) != 0)
      return Refusal{"a folder of the same name is in the way"};
  }
  // Reached when the second open also meets EEXIST, as when the file reappears between unlink and
  // open.
  return Refusal{"could not create its file"};
}

// Inflates or copies the member's data to `out`, never writing more than the
// size the listing declared.
std::variant<Refusal, Error, std::monostate> copy_member_data(int zip, std::uint64_t data_offset, const ZipMember& m,
                                                              int out) {
  std::vector<unsigned char> in(kChunk), buffer(kChunk);
  std::uint64_t remaining = m.compressed_size, written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  auto emit = [&](const unsigned char* data, std::size_t size) -> std::variant<Refusal, Error, std::monostate> {
    // Checked before writing, so output never passes m.size; because written never exceeds m.size,
    // the subtraction cannot underflow.
    if (size > m.size - written) return Refusal{"it expands beyond the size its listing declares"};
    if (auto s = write_all(out, data, size); !s) return s.error();
    crc = crc32(crc, data, static_cast<uInt>(size));
    written += size;
    return std::monostate{};
  };

  if (m.method == 0) {
    // Stored data is copied unchanged, so its two sizes must agree.
    if (m.compressed_size != m.size) return Refusal{"its stored and declared sizes differ"};
    while (remaining > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
      // Each read starts past what has already been consumed, compressed_size - remaining bytes
      // into the data.
      if (auto s = read_at(zip, data_offset + (m.compressed_size - remaining), in.data(), n); !s)
        return Refusal{"its data is cut short"};
      if (auto r = emit(in.data(), n); !std::holds_alternative<std::monostate>(r)) return r;
      remaining -= n;
    }
  } else {
    z_stream z{};
    // Negative window bits select raw deflate, since ZIP member data carries no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Error("zlib could not start");
    // End calls inflateEnd on every return after a successful inflateInit2.
    struct End {
      z_stream& z;
      ~End() { inflateEnd(&z); }
    } end{z};
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        // Input ran out before the end-of-stream marker, so the declared compressed size is too
        // small for the stream.
        if (remaining == 0) return Refusal{"its compressed data is cut short"};
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
        if (auto s = read_at(zip, data_offset + (m.compressed_size - remaining), in.data(), n); !s)
          return Refusal{"its data is cut short"};
        remaining -= n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      // Each pass hands zlib a fresh 64 KiB output buffer and emits whatever it produced, which
      // may be nothing.
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return Refusal{"its compressed data is damaged"};
      if (auto r = emit(buffer.data(), buffer.size() - z.avail_out); !std::holds_alternative<std::monostate>(r))
        return r;
    }
  }
  // Both tests run after a complete stream: a member declaring 1000 bytes that inflates to 900 is
  // refused here, while one inflating to 1100 was already refused in emit.
  if (written != m.size) return Refusal{"it is shorter than its listing declares"};
  if (static_cast<std::uint32_t>(crc) != m.crc) return Refusal{"its checksum does not match"};
  return std::monostate{};
}

}  // namespace

BundleLimits BundleLimits::from_environment() {
  BundleLimits limits;
  // The third argument is 1 MiB for the two byte limits named in megabytes and 1 for the count and
  // the ratio.
  limits.max_total_bytes = positive_setting("PARTWELL_ZIP_MAX_TOTAL_MB", limits.max_total_bytes, 1ull << 20);
  limits.max_member_bytes = positive_setting("PARTWELL_ZIP_MAX_MEMBER_MB", limits.max_member_bytes, 1ull << 20);
  limits.max_members = positive_setting("PARTWELL_ZIP_MAX_MEMBERS", limits.max_members, 1);
  limits.max_ratio = positive_setting("PARTWELL_ZIP_MAX_RATIO", limits.max_ratio, 1);
  return limits;
}

Result<std::vector<ZipMember>> read_zip_listing(const fs::path& path) {
  // O_NOFOLLOW makes a bundle path that is a symbolic link fail to open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  auto file_size = static_cast<std::uint64_t>(st.st_size);

  auto cd = find_central_directory(fd.get(), file_size);
  if (!cd) return cd.error();
  if (cd->size > kMaxCentralDirectoryBytes)
    return Error(fmt::format("its listing takes {} bytes, more than any CAD bundle", cd->size));
  // The whole listing is held in memory at once, bounded by the cap just checked.
  std::vector<unsigned char> listing(static_cast<std::size_t>(cd->size));
  if (auto s = read_at(fd.get(), cd->offset, listing.data(), listing.size()); !s) return s.error();

  std::vector<ZipMember> members;
  std::size_t p = 0;
  // 46 is the fixed size of a listing entry; parsing stops at the first entry lacking the listing
  // signature, and the count test below catches a listing cut short.
  while (p + 46 <= listing.size() && get32(&listing[p]) == kCentralHeader) {
    const unsigned char* h = &listing[p];
    std::uint16_t made_by = get16(h + 4);
    std::size_t name_len = get16(h + 28), extra_len = get16(h + 30), comment_len = get16(h + 32);
    // The variable-length name, extra field and comment must all fit in what remains of the
    // listing.
    if (p + 46 + name_len + extra_len + comment_len > listing.size()) return not_a_zip("listing entry cut short");
    ZipMember m;
    m.flags = get16(h + 8);
    m.method = get16(h + 10);
    m.crc = get32(h + 16);
    m.compressed_size = get32(h + 20);
    m.size = get32(h + 24);
    m.local_header_offset = get32(h + 42);
    m.name.assign(reinterpret_cast<const char*>(h + 46), name_len);
    // Only values at their all-ones 32-bit maximum are taken from the zip64 extra field.
    apply_zip64_extra(m, h + 46 + name_len, extra_len, m.size == 0xFFFFFFFF, m.compressed_size == 0xFFFFFFFF,
                      m.local_header_offset == 0xFFFFFFFF);
    classify(m, made_by, get32(h + 38));
    members.push_back(std::move(m));
    p += 46 + name_len + extra_len + comment_len;
  }
  // An end record counting 12 entries over a listing that parses to 11 is rejected here.
  if (members.size() != cd->entries) return not_a_zip("the listing does not hold the members it counts");
  return members;
}

namespace {

// Two listing entries whose data overlap, or nullopt. A member's record takes
// at least its fixed header and its compressed data from its offset; real
// bundles give every member a record of its own, while a bomb points many
// entries at one record (or lays records inside each other's data) so that
// a small file expands many times over.
std::optional<std::pair<const ZipMember*, const ZipMember*>> overlapping_members(
    const std::vector<ZipMember>& members) {
  // 30 is the fixed local header size; the name and extra that follow are not counted, so each
  // reach is a lower bound.
  constexpr std::uint64_t kLocalHeaderSize = 30;
  std::vector<const ZipMember*> by_offset;
  by_offset.reserve(members.size());
  for (const auto& m : members) by_offset.push_back(&m);
  // Sorted by offset, a record overlaps an earlier one when it starts before the furthest end seen
  // so far: records at 0 (30 + 100 bytes) and at 50 give 50 < 130 and are reported. Two entries at
  // the same offset always overlap, since each reaches at least 30 bytes.
  std::stable_sort(by_offset.begin(), by_offset.end(),
            [](const ZipMember* a, const ZipMember* b) { return a->local_header_offset < b->local_header_offset; });
  const ZipMember* reaching = nullptr;  // the record reaching furthest so far
  std::uint64_t reach = 0;
  for (const ZipMember* m : by_offset) {
    if (reaching && m->local_header_offset < reach) return std::make_pair(reaching, m);
    std::uint64_t end = m->local_header_offset + kLocalHeaderSize;
    // Saturates at UINT64_MAX instead of wrapping on a huge declared compressed size.
    end = m->compressed_size > UINT64_MAX - end ? UINT64_MAX : end + m->compressed_size;
    if (!reaching || end > reach) reaching = m, reach = end;
  }
  return std::nullopt;
}

}  // namespace

// Judges only the listing's declared values, so it runs before anything is extracted; the first
// limit broken is the one reported.
Status check_zip_limits(const std::vector<ZipMember>& members, const BundleLimits& limits,
                        std::uint64_t bundle_bytes) {
  if (members.size() > limits.max_members)
    return Error(fmt::format("it has {} members, over the limit of {} (setting PARTWELL_ZIP_MAX_MEMBERS)",
                             members.size(), limits.max_members));
  if (auto overlap = overlapping_members(members))
    return Error(fmt::format("members {} and {} share their data, which no real bundle does",
                             overlap->first->name, overlap->second->name));
  std::uint64_t total = 0;
  for (const auto& m : members) {
    // Directories carry no data and count toward no size limit, though they do count toward
    // max_members.
    if (m.is_directory) continue;
    if (m.size > limits.max_member_bytes)
      return Error(fmt::format("member {} expands to {} bytes, over the per-member limit of {} (setting "
                               "PARTWELL_ZIP_MAX_MEMBER_MB)",
                               m.name, m.size, megabytes(limits.max_member_bytes)));
    // At or below 1 MiB the ratio is not checked; above it a compressed size of 0 fails outright
    // instead of dividing by zero. With a limit of 100, 200 MiB from 1 MiB (200:1) is refused and
    // 50 MiB from 1 MiB is not.
    if (m.size > kRatioCheckedFrom && (m.compressed_size == 0 || m.size / m.compressed_size >= limits.max_ratio))
      return Error(fmt::format("member {} expands {} bytes from {}, over the compression-ratio limit of {}:1 "
                               "(setting PARTWELL_ZIP_MAX_RATIO)",
                               m.name, m.size, m.compressed_size, limits.max_ratio));
    // The running total is checked after each member, so the error names the point where it first
    // goes over.
    total += m.size;
    if (total > limits.max_total_bytes)
      return Error(fmt::format("it expands to more than {}, over the total limit (setting "
                               "PARTWELL_ZIP_MAX_TOTAL_MB)",
                               megabytes(limits.max_total_bytes)));
  }
  // Many small members can hide what one large member cannot: the bundle as
  // a whole answers to the same ratio.
  if (total > kRatioCheckedFrom && (bundle_bytes == 0 || total / bundle_bytes >= limits.max_ratio))
    return Error(fmt::format("it expands to {} bytes from {}, over the compression-ratio limit of {}:1 (setting "
                             "PARTWELL_ZIP_MAX_RATIO)",
                             total, bundle_bytes, limits.max_ratio));
  return success();
}

Result<ZipExtraction> extract_zip(const fs::path& path, const fs::path& into, const BundleLimits& limits) {
  // The listing is read through its own descriptor; the bundle is opened again for the data, and
  // the size used for the checks comes from this second open.
  auto members = read_zip_listing(path);
  if (!members) return members.error();

  UniqueFd zip(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (zip.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(zip.get(), &st) != 0) return system_error(errno);
  auto file_size = static_cast<std::uint64_t>(st.st_size);
  // bundle_bytes is the whole archive's size, so the overall ratio is measured against the archive
  // as stored.
  if (auto within = check_zip_limits(*members, limits, file_size); !within) return within.error();

  ZipExtraction result;
  auto refuse = [&](const ZipMember& m, const std::string& why) {
    result.refused.push_back(fmt::format("refused bundle member {}: {}", m.name, why));
  };
  // Members go in listing order; a refused member adds a message to refused and the loop moves on
  // to the next.
  for (const auto& m : *members) {
    if (m.is_directory) continue;
    if (m.is_link) {
      refuse(m, "it is a symbolic link, which is never followed");
      continue;
    }
    if (m.is_special) {
      refuse(m, "it is not a regular file");
      continue;
    }
    auto parts = safe_components(m.name);
    if (!parts) {
      refuse(m, parts.error().message());
      continue;
    }
    // Bit 0 of the general-purpose flags marks an encrypted member.
    if ((m.flags & 1) != 0) {
      refuse(m, "it is encrypted");
      continue;
    }
    // Only stored (0) and deflate (8) data can be read.
    if (m.method != 0 && m.method != 8) {
      refuse(m, fmt::format("it is compressed with method {}, which this program cannot read", m.method));
      continue;
    }
    unsigned char local[30];
    // The local header must be inside the file and carry its own signature; its name and extra
    // lengths at offsets 26 and 28 can differ from the listing's, so the data start is taken from
    // the local copy.
    if (m.local_header_offset > file_size || file_size - m.local_header_offset < sizeof local ||
        !read_at(zip.get(), m.local_header_offset, local, sizeof local) || get32(local) != kLocalHeader) {
      refuse(m, "its data is missing");
      continue;
    }
    std::uint64_t data_offset = m.local_header_offset + sizeof local + get16(local + 26) + get16(local + 28);
    // The compressed data must fit between its start and the end of the file, tested without an
    // overflowing sum.
    if (data_offset > file_size || m.compressed_size > file_size - data_offset) {
      refuse(m, "its data is cut short");
      continue;
    }

    auto opened = open_member_file(into, *parts);
    if (auto* r = std::get_if<Refusal>(&opened)) {
      refuse(m, r->why);
      continue;
    }
    // An Error ends the whole extraction, leaving members already extracted in place.
    if (auto* e = std::get_if<Error>(&opened)) return *e;
    UniqueFd out(std::get<int>(opened));
    fs::path file = into;
    for (const auto& part : *parts) file /= part;
    auto copied = copy_member_data(zip.get(), data_offset, m, out.get());
    // The descriptor is closed before the outcome is judged so a failed close is caught; on any
    // failure the partial file is unlinked.
    int close_errno = ::close(out.release()) == 0 ? 0 : errno;
    if (auto* e = std::get_if<Error>(&copied)) {
      ::unlink(file.c_str());
      return *e;
    }
    if (auto* r = std::get_if<Refusal>(&copied)) {
      ::unlink(file.c_str());
      refuse(m, r->why);
      continue;
    }
    if (close_errno != 0) {
      ::unlink(file.c_str());
      return system_error(close_errno);
    }
    // A later member of the same name replaced the file, so its path is listed once while bytes
    // counts both members.
    if (std::find(result.files.begin(), result.files.end(), file) == result.files.end()) result.files.push_back(file);
    result.bytes += m.size;
  }
  return result;
}

}  // namespace pw
