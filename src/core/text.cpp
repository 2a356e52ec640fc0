/*
 * Byte-level string helpers: ASCII case changes, trimming, search and replace, joining, UTF-8
 * checking and repair, percent encoding and decoding, prefix cutting and Unicode lower-casing. The
 * UTF-8 functions share one private validator that gives the length of a well-formed sequence at a
 * position. Validation, lossy repair and unicode_lower all walk the text with it, so they agree on
 * what counts as invalid.
 */
#include "core/text.h"

#include <locale.h>
#include <wctype.h>

namespace pw {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view trim(std::string_view s) {
  // These are the six bytes isspace treats as blanks in the C locale, checked without depending on
  // the current locale.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool contains_any(std::string_view haystack, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (contains(haystack, n)) return true;
  return false;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position and never advance, so the text comes back
  // unchanged.
  if (from.empty()) return std::string(s);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // Resuming after the match keeps inserted text from being scanned again: replacing "a" by "aa"
    // in "aa" gives "aaaa".
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes only between parts, so one part gives just that part and no parts give an
    // empty string.
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 fall through to the invalid branch, since they could only start overlong
  // two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // After 0xE0 the second byte must be at least 0xA0 (no overlong forms); after 0xED it must be
    // at most 0x9F, which rules out the surrogate range.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    // After 0xF0 the second byte must be at least 0x90 (no overlong forms); after 0xF4 it must be
    // at most 0x8F, which keeps code points at or below U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  // Bytes after the second must be continuation bytes, 0x80 through 0xBF.
  for (std::size_t k = 2; k < len; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto n = utf8_sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto n = utf8_sequence_length(bytes, i);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      // Only one byte is replaced and skipped, so decoding picks up again at the next byte; two
      // stray bytes give two replacement characters.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string percent_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High nibble, then low nibble: a space (0x20) becomes "%20".
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The index i + 2 must exist, so a '%' among the last two bytes lacks its digits and is copied
    // as is.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Any byte value decodes, "%00" included. A decoded '+' stays a plus, because continue
        // skips the blank conversion below.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // For "aé" (61 C3 A9) with max_bytes 2, s[2] is a continuation byte, so the cut steps back to 1
  // and gives "a"; a cut that reaches 0 gives an empty view.
  std::size_t cut = max_bytes;
  // Step back over continuation bytes so the cut lands on a character start.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

namespace {

// Case mapping beyond ASCII needs a UTF-8 locale; the process's own locale is
// left alone.
wint_t lower_code_point(wint_t cp) {
  // The locale is made once, on first use, and kept for the life of the process; without it only
  // ASCII code points are lowered.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 ? ::towlower_l(cp, utf8) : (cp < 0x80 ? ::towlower(cp) : cp);
}

}  // namespace

std::string unicode_lower(std::string_view s) {
  // Decode, lower-case each code point, encode again. Invalid bytes pass as is.
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = utf8_sequence_length(s, i);
    // n is 0 for an invalid byte, which is copied unchanged, and 1 for ASCII, which is lowered
    // directly.
    if (n <= 1) {
      out.push_back(n == 1 && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
      ++i;
      continue;
    }
    // The lead byte keeps its low 7 - n bits: for a two-byte sequence, 0xFF >> 3 is 0x1F, five
    // bits.
    char32_t cp = c & (0xFF >> (n + 1));
    // Each continuation byte adds its low six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    auto lower = static_cast<char32_t>(lower_code_point(static_cast<wint_t>(cp)));
    char buf[4];
    std::size_t len;
    // The lowered code point is encoded by its own size, which can differ from the byte length of
    // the input sequence.
    if (lower < 0x80) {
      buf[0] = static_cast<char>(lower);
      len = 1;
    } else if (lower < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (lower >> 6));
      buf[1] = static_cast<char>(0x80 | (lower & 0x3F));
      len = 2;
    } else if (lower < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (lower >> 12));
      buf[1] = static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (lower & 0x3F));
      len = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (lower >> 18));
      buf[1] = static_cast<char>(0x80 | ((lower >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (lower & 0x3F));
      len = 4;
    }
    out.append(buf, len);
    i += n;
  }
  return out;
}

}  // namespace pw
