// A stamp of a chip folder's listing: every entry's name and kind, and of
// regular files their size, modification and change times and inode. Two
// equal stamps mean the record built from one holds for the other; the
// record reads nothing but files directly in the folder.
//
// Timestamps are as coarse as the file system's clock: a file written twice
// within one tick, keeping its size, keeps its stamp. A stamp whose newest
// time is not safely before the moment of the scan is therefore unsettled,
// and a record built from it must be read again next time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/directory_listing.h"

namespace pw {

struct ListingStamp {
  std::uint64_t hash = 0;
  bool settled = false;
  bool operator==(const ListingStamp& o) const { return hash == o.hash && settled == o.settled; }
};

// `now` is the scan's time in Unix seconds; entries changed within the
// second before it, or later, leave the stamp unsettled.
ListingStamp stamp_listing(const std::vector<DirectoryEntry>& listing, std::uint64_t now);

}  // namespace pw
