// Small text helpers shared by every module. All of them work on bytes:
// case changes touch ASCII letters only, so multi-byte characters pass through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pw {

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
std::string_view trim(std::string_view s);
bool contains(std::string_view haystack, std::string_view needle);
bool contains_any(std::string_view haystack, std::initializer_list<std::string_view> needles);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Replaces every invalid UTF-8 sequence by U+FFFD, as a lossy decoder would.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Keeps ASCII letters, digits and "-._~"; every other byte becomes %XX
// (upper-case hex).
std::string percent_encode(std::string_view s);

// %XX becomes that byte; a "%" not followed by two hex digits stays as it is.
// With plus_as_space, "+" becomes a blank (the form encoding).
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// At most `max_bytes` bytes of `s`, cut back to the last whole character.
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

// Lower-cases letters of any script (for host names typed in any case).
std::string unicode_lower(std::string_view s);

}  // namespace pw
