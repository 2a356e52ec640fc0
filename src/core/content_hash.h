// A fast 64-bit hash of bytes (FNV-1a) for telling one state of a text from
// another: entity tags, listing stamps. A change detector, not a secret.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

inline std::uint64_t content_hash(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ULL) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The HTTP entity tag of a body, quotes included: "\"<16 hex digits>-<size in hex>\"".
std::string content_tag(std::string_view body);

}  // namespace pw
