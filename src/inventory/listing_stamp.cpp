#include "inventory/listing_stamp.h"

#include <algorithm>
#include <string_view>

#include "core/content_hash.h"

namespace pw {

namespace {

std::uint64_t mix(std::uint64_t x) {
  // splitmix64's finaliser: every input bit reaches every output bit.
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

}  // namespace

ListingStamp stamp_listing(const std::vector<DirectoryEntry>& listing, std::uint64_t now) {
  // Entries are combined by sum, so the order the kernel lists them in does
  // not matter.
  std::uint64_t sum = mix(listing.size());
  std::uint64_t newest = 0;
  for (const DirectoryEntry& e : listing) {
    std::uint64_t h = content_hash(e.name);
    h = mix(h ^ (e.is_regular_file ? 1 : 0) ^ (e.is_directory ? 2 : 0));
    h = mix(h ^ e.size);
    h = mix(h ^ e.mtime_ns);
    h = mix(h ^ e.ctime_ns);
    h = mix(h ^ e.inode);
    sum += h;
    newest = std::max({newest, e.mtime_ns, e.ctime_ns});
  }
  const std::uint64_t safe_before = now > 0 ? (now - 1) * 1000000000ULL : 0;
  return ListingStamp{sum, newest < safe_before};
}

}  // namespace pw
