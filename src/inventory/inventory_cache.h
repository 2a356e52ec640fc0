// The dashboard's inventory kept between polls. Every call lists the library
// and every chip folder (names, sizes, times: no file is read) and builds
// again only the records whose folder stamp changed or was unsettled
// (inventory/listing_stamp.h); the provenance backfill therefore runs once
// per change of a chip, not on every poll. An unchanged library gives the
// same text and tag as the call before without assembling them again.
//
// The server's threads share one cache: every call holds its mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "inventory/listing_stamp.h"

namespace pw {

struct LibraryAnswer {
  std::shared_ptr<const std::string> body;  // what /api/library serves
  std::string tag;                          // its entity tag, quotes included
};

class InventoryCache {
 public:
  Result<LibraryAnswer> library(const std::filesystem::path& root, std::uint64_t now);

  // One chip's record as /api/chip serves it, reading that folder alone;
  // nullopt when `mpn` names no chip folder of the library.
  Result<std::optional<std::string>> chip(const std::filesystem::path& root, const std::string& mpn,
                                          std::uint64_t now);

  // How many records the last call built from the files (the rest came
  // from the cache).
  std::size_t records_built() const;

 private:
  struct Chip {
    ListingStamp stamp;
    std::string json;
    std::uint64_t size_bytes = 0;
    bool fully_bundled = false;
  };
  // The record of one folder, kept or built again; false when it was kept.
  Result<bool> refresh(const std::filesystem::path& dir, const std::string& mpn, std::uint64_t now, Chip& chip);

  mutable std::mutex mutex_;
  std::filesystem::path root_;
  std::map<std::string, Chip> chips_;
  std::optional<LibraryAnswer> answer_;  // for chips_ as they stand
  std::size_t built_ = 0;
};

}  // namespace pw
