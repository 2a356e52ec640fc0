// The inner loop of reading and writing JSON strings: how many bytes from
// `p` on need no attention (printable ASCII other than the quote and the
// backslash). Eight bytes are tested at a time; the inventory runs this over
// every string of every side file on each call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pw {

inline bool plain_json_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

inline std::size_t plain_json_run(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const char* start = p;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, sizeof x);
      std::uint64_t quote = x ^ (kOnes * '"'), backslash = x ^ (kOnes * '\\');
      // A high bit marks a byte below 0x20, a quote, a backslash or a byte
      // outside ASCII (the usual zero-byte and less-than tests). Bytes above
      // a marked one may be marked wrongly, the lowest marked one never is.
      std::uint64_t marked =
          (((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | x) & kHighs;
      if (marked) return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(marked) / 8);
      p += 8;
    }
  }
  while (p < end && plain_json_byte(static_cast<unsigned char>(*p))) ++p;
  return static_cast<std::size_t>(p - start);
}

}  // namespace pw
