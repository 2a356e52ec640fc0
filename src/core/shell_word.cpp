#include "core/shell_word.h"

namespace pw {

std::string shell_word(std::string_view s) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-+=.,/:@%").find(c) != std::string_view::npos;
  };
  // "#" starts a comment only at the start of a word.
  bool bare = !s.empty();
  for (std::size_t i = 0; i < s.size() && bare; ++i) bare = plain(s[i]) || (s[i] == '#' && i > 0);
  if (bare) return std::string(s);
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace pw
