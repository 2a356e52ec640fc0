/*
 * Scans a KiCad footprint one line at a time, taking only lines that begin, after blanks, with
 * "(pad ". For each it reads the quoted pad name and the first two numbers after "(at ". It
 * averages every parseable pad position into a centre and names the compass corner where pad "1"
 * sits, allowing 0.01 of slack on each axis.
 */
#include "inventory/footprint_pin1.h"

#include <charconv>

namespace pw {

namespace {

// A leading '+', which from_chars rejects, is dropped first. The whole token must be consumed, so
// "1.5)" fails unless trimmed.
bool parse_number(std::string_view token, double& out) {
  if (token.empty()) return false;
  if (token.front() == '+') token.remove_prefix(1);
  auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  return ec == std::errc() && p == token.data() + token.size();
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Plain loops rather than find_first_of: a footprint has a line per pad and
// the inventory reads every footprint on every call.
std::size_t skip_blanks(std::string_view s, std::size_t from) {
  while (from < s.size() && blank(s[from])) ++from;
  return from;
}

std::string_view next_token(std::string_view& rest) {
  std::size_t start = skip_blanks(rest, 0);
  if (start == rest.size()) {
    rest = {};
    return {};
  }
  std::size_t end = start;
  while (end < rest.size() && !blank(rest[end])) ++end;
  std::string_view token = rest.substr(start, end - start);
  rest = rest.substr(end);
  return token;
}

}  // namespace

std::optional<std::string> fp_pin1_corner(std::string_view text) {
  double sum_x = 0, sum_y = 0;
  std::size_t count = 0;
  std::optional<std::pair<double, double>> pin1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line is handled even without a trailing newline.
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t first = skip_blanks(line, 0);
    if (first == line.size()) continue;
    line.remove_prefix(first);
    if (line.rfind("(pad ", 0) != 0) continue;

    std::string_view name;
    // The first quoted text on the line is the name. A pad without one still counts toward the
    // centre but can never be pin 1.
    std::size_t q1 = line.find('"');
    std::size_t q2 = q1 == std::string_view::npos ? q1 : line.find('"', q1 + 1);
    if (q2 != std::string_view::npos) name = line.substr(q1 + 1, q2 - q1 - 1);

    std::size_t at = line.find("(at ");
    if (at == std::string_view::npos) continue;
    std::string_view rest = line.substr(at + 4);
    std::string_view x_token = next_token(rest);
    while (!x_token.empty() && x_token.back() == ')') x_token.remove_suffix(1);
    std::string_view y_token = next_token(rest);
    y_token = y_token.substr(0, y_token.find(')'));
    double x, y;
    if (!parse_number(x_token, x) || !parse_number(y_token, y)) continue;
    sum_x += x;
    sum_y += y;
    ++count;
    // If several pads are named "1", the last one read is used.
    if (name == "1") pin1 = {x, y};
  }
  if (count == 0 || !pin1) return std::nullopt;
  double cx = sum_x / static_cast<double>(count), cy = sum_y / static_cast<double>(count);
  // With pads at (-1,-1), (1,-1), (-1,1) and (1,1) and pin 1 at (-1,-1), the centre is (0,0). Then
  // y -1 gives "N" and x -1 gives "W", so the result is "NW".
  const char* vertical = pin1->second < cy - 0.01 ? "N" : pin1->second > cy + 0.01 ? "S" : nullptr;
  const char* horizontal = pin1->first < cx - 0.01 ? "W" : pin1->first > cx + 0.01 ? "E" : nullptr;
  if (!vertical || !horizontal) return std::nullopt;
  return std::string(vertical) + horizontal;
}

}  // namespace pw
