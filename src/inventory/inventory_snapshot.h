// The dashboard's records of a library, kept on disk between runs of the
// dashboard. A record is a function of its folder's listing stamp, so at
// the next start a folder whose stamp is still the one kept needs no file
// read, parse or backfill: its record is taken as it was. A folder whose
// stamp differs, or one the file does not hold, is read as usual.
//
// The file is this program's own cache: one that is missing, torn, written
// for another library or by another build of the program reads as empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "inventory/listing_stamp.h"

namespace pw {

struct SnapshotRecord {
  std::string mpn;
  ListingStamp stamp;
  std::string json;
  std::uint64_t json_hash = 0;  // content_hash of json
  std::uint64_t size_bytes = 0;
  bool fully_bundled = false;
  std::vector<std::string> missing;
};

// A record as the writer takes it, without a copy of its texts.
struct SnapshotView {
  std::string_view mpn;
  ListingStamp stamp;
  std::string_view json;
  std::uint64_t json_hash = 0;
  std::uint64_t size_bytes = 0;
  bool fully_bundled = false;
  const std::vector<std::string>* missing = nullptr;
};

// What tells one build of the program from another (a record's fields may
// differ between them): its version, build date, and the executable's size
// and time.
std::string snapshot_program_identity();

// The file for `library_root` inside `folder`.
std::filesystem::path snapshot_file(const std::filesystem::path& folder, const std::filesystem::path& library_root);

// Where the dashboard keeps its snapshots: $XDG_CACHE_HOME/ruvo-partwell,
// else ~/.cache/ruvo-partwell; nullopt without either.
std::optional<std::filesystem::path> snapshot_folder();

// Writes the bytes of snapshot_bytes to `file` (its folder made first).
Status write_snapshot_bytes(const std::filesystem::path& file, std::string_view bytes);

// The records kept for `library_root` by the build `identity`; empty when
// the file is missing or does not hold exactly that.
std::vector<SnapshotRecord> read_snapshot(const std::filesystem::path& file, const std::string& identity,
                                          const std::filesystem::path& library_root);

// The bytes of a snapshot, and their reading (split out for the tests).
std::string snapshot_bytes(const std::string& identity, const std::filesystem::path& library_root,
                           const std::vector<SnapshotView>& records);
std::optional<std::vector<SnapshotRecord>> parse_snapshot(std::string_view bytes, const std::string& identity,
                                                          const std::filesystem::path& library_root);

}  // namespace pw
