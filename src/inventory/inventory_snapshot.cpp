/*
 * Stores a library's records in one binary file and reads them back. The file opens with a fixed
 * magic line, then holds the program identity, the library root, the record count and each
 * record's fields in a fixed order. Every number is eight little-endian bytes, and every text is
 * its length followed by its bytes. parse_snapshot accepts a file only when its magic, identity
 * and root match and all its bytes are consumed, so read_snapshot turns any other file into no
 * records.
 */
#include "inventory/inventory_snapshot.h"

#include <sys/stat.h>

#include <cstring>

#include <fmt/format.h>

#include "core/build_config.h"
#include "core/content_hash.h"
#include "core/environment.h"
#include "core/file_io.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "ruvo-partwell inventory snapshot 1\n";

void put_u64(std::string& out, std::uint64_t v) {
  char bytes[8];
  // Least significant byte first whatever the host's order: 0x0102 is written as 02 01 followed by
  // six zero bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  out.append(bytes, 8);
}

void put_text(std::string& out, std::string_view text) {
  put_u64(out, text.size());
  out.append(text);
}

// Reads forward through the bytes; any read past the end fails the rest.
struct Reader {
  std::string_view bytes;
  std::size_t at = 0;
  bool failed = false;

  std::uint64_t u64() {
    // at never exceeds the size, so the subtraction cannot wrap. Once failed, every later read
    // returns 0 or an empty view.
    if (failed || bytes.size() - at < 8) {
      failed = true;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    at += 8;
    return v;
  }
  std::string_view text() {
    std::uint64_t n = u64();
    // A length larger than the bytes remaining fails the reader instead of cutting a view past the
    // end.
    if (failed || n > bytes.size() - at) {
      failed = true;
      return {};
    }
    std::string_view out = bytes.substr(at, n);
    at += n;
    return out;
  }
};

}  // namespace

std::string snapshot_program_identity() {
  std::string identity = fmt::format("{} {}", PARTWELL_VERSION, PARTWELL_BUILD_DATE);
  if (auto exe = self_executable_path()) {
    struct stat st {};
    if (::stat(exe->c_str(), &st) == 0)
      identity += fmt::format(" {} {}.{:09}", static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                              static_cast<long>(st.st_mtim.tv_nsec));
  }
  return identity;
}

fs::path snapshot_file(const fs::path& folder, const fs::path& library_root) {
  // One file per library root, named by the root's content hash as 16 zero-padded hex digits.
  return folder / fmt::format("inventory-{:016x}.snapshot", content_hash(library_root.string()));
}

std::optional<fs::path> snapshot_folder() {
  // XDG_CACHE_HOME counts only when it is set, non-empty and absolute; otherwise the home folder
  // is used.
  if (auto cache = env_text("XDG_CACHE_HOME"); cache && !cache->empty() && fs::path(*cache).is_absolute())
    return fs::path(*cache) / "ruvo-partwell";
  if (auto home = home_dir()) return *home / ".cache" / "ruvo-partwell";
  return std::nullopt;
}

std::string snapshot_bytes(const std::string& identity, const fs::path& library_root,
                           const std::vector<SnapshotView>& records) {
  // This sizes the reserve only, padding the fixed fields per record; a longer output still fits
  // by growing.
  std::size_t size = kMagic.size() + identity.size() + library_root.string().size() + 64;
  for (const SnapshotView& r : records) size += r.mpn.size() + r.json.size() + 80 + 32 * r.missing->size();
  std::string out;
  out.reserve(size);
  out.append(kMagic);
  put_text(out, identity);
  put_text(out, library_root.string());
  put_u64(out, records.size());
  // This field order is exactly the one parse_snapshot reads back. Changing either side alone
  // makes every file read as empty.
  for (const SnapshotView& r : records) {
    put_text(out, r.mpn);
    put_u64(out, r.stamp.hash);
    // Flags are written as whole 0 or 1 words, and the reader treats only 1 as true.
    put_u64(out, r.stamp.settled ? 1 : 0);
    put_u64(out, r.size_bytes);
    put_u64(out, r.fully_bundled ? 1 : 0);
    put_u64(out, r.missing->size());
    for (const auto& m : *r.missing) put_text(out, m);
    put_u64(out, r.json_hash);
    put_text(out, r.json);
  }
  return out;
}

std::optional<std::vector<SnapshotRecord>> parse_snapshot(std::string_view bytes, const std::string& identity,
                                                          const fs::path& library_root) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  Reader in{bytes, kMagic.size()};
  // The identity is compared first and the root only if it matched; a file from another build or
  // another root gives nullopt.
  if (in.text() != identity || in.text() != library_root.string()) return std::nullopt;
  std::uint64_t count = in.u64();
  // Every record takes more than 64 bytes: a count beyond that is a torn file.
  if (in.failed || count > bytes.size() / 64) return std::nullopt;
  std::vector<SnapshotRecord> records;
  records.reserve(count);
  for (std::uint64_t i = 0; i < count && !in.failed; ++i) {
    SnapshotRecord r;
    r.mpn = in.text();
    r.stamp.hash = in.u64();
    r.stamp.settled = in.u64() == 1;
    r.size_bytes = in.u64();
    r.fully_bundled = in.u64() == 1;
    std::uint64_t missing = in.u64();
    // More than 16 missing entries in one record is taken as a torn file.
    if (in.failed || missing > 16) return std::nullopt;
    for (std::uint64_t m = 0; m < missing; ++m) r.missing.emplace_back(in.text());
    r.json_hash = in.u64();
    r.json = in.text();
    if (in.failed) return std::nullopt;
    records.push_back(std::move(r));
  }
  // Bytes left over after the last record also reject the whole file.
  if (in.failed || in.at != bytes.size()) return std::nullopt;
  return records;
}

Status write_snapshot_bytes(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Error(fmt::format("cannot create {}: {}", file.parent_path().string(), ec.message()));
  // The folder is created first, and the file is written with mode 0600.
  return write_file_atomic(file, bytes, 0600);
}

std::vector<SnapshotRecord> read_snapshot(const fs::path& file, const std::string& identity,
                                          const fs::path& library_root) {
  auto bytes = read_file(file);
  // A file that cannot be read gives an empty vector, the same as one that does not parse.
  if (!bytes) return {};
  auto records = parse_snapshot(*bytes, identity, library_root);
  return records ? std::move(*records) : std::vector<SnapshotRecord>{};
}

}  // namespace pw
