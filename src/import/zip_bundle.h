// Reading downloaded zip bundles without trusting them. The listing is read
// and checked before a byte is extracted: a bundle over the size, count or
// compression-ratio limits (per member and for the whole bundle), or whose
// members share their data, is refused whole, and members that are links,
// special files, encrypted, or named outside the extraction folder ("../x",
// "/etc/x") are refused one by one while the rest are extracted. Members are
// inflated in a stream straight to their files, and never past the size the
// listing declared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw {

// Generous for real CAD bundles (a STEP model alone can be 50 MB), far
// below what a bomb expands to. Each can be changed by a setting.
struct BundleLimits {
  std::uint64_t max_total_bytes = 1024ull << 20;   // PARTWELL_ZIP_MAX_TOTAL_MB
  std::uint64_t max_member_bytes = 512ull << 20;   // PARTWELL_ZIP_MAX_MEMBER_MB
  std::uint64_t max_members = 10000;               // PARTWELL_ZIP_MAX_MEMBERS
  std::uint64_t max_ratio = 200;                   // PARTWELL_ZIP_MAX_RATIO (uncompressed : compressed)

  // The defaults, with each setting that holds a positive whole number applied.
  static BundleLimits from_environment();
};

struct ZipMember {
  std::string name;  // as stored in the bundle
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;  // uncompressed, as declared
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint64_t local_header_offset = 0;
  bool is_directory = false;
  bool is_link = false;
  bool is_special = false;  // a device, pipe or socket
};

// The central directory of the bundle at `path`; an error when it is not a
// zip this reader understands.
Result<std::vector<ZipMember>> read_zip_listing(const std::filesystem::path& path);

// Whether the listing of a bundle of `bundle_bytes` stays within the limits
// (members whose data overlap are refused outright); the error names the
// limit and the setting that changes it.
Status check_zip_limits(const std::vector<ZipMember>& members, const BundleLimits& limits,
                        std::uint64_t bundle_bytes);

struct ZipExtraction {
  std::vector<std::filesystem::path> files;  // extracted regular files, in listing order
  std::vector<std::string> refused;          // one line per member left out, saying why
  std::uint64_t bytes = 0;                   // written in all
};

// Extracts every acceptable member below `into` (an existing, private, empty
// folder). Fails only for the bundle as a whole (unreadable, over a limit).
Result<ZipExtraction> extract_zip(const std::filesystem::path& path, const std::filesystem::path& into,
                                  const BundleLimits& limits);

}  // namespace pw
