/*
 * Turns the output of poppler's pdfinfo and pdftotext, run through a ProcessRunner, into a page
 * count and a yes/no on whether the text holds a pin table. The parsing halves take plain strings,
 * so they work on output from any source without running a tool.
 */
#include "import/pdf_probe.h"

#include <charconv>

#include "core/text.h"
#include "tools/file_tools.h"

namespace pw {

std::uint32_t pages_from_pdfinfo(std::string_view output) {
  std::size_t pos = 0;
  // The loop runs one pass past the last newline, so a final line without a '\n' is still read;
  // setting pos to size()+1 is what ends it.
  while (pos <= output.size()) {
    std::size_t end = output.find('\n', pos);
    std::string_view line = output.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? output.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the first "Pages:" line is parsed, and a bad value there returns 0 instead of searching
    // on: after trimming, "Pages:   12\r" gives 12, "Pages: 12 x" gives 0, and a bare "Pages:"
    // gives 0.
    if (line.size() <= 5 || line.substr(0, 6) != "Pages:") continue;
    std::string_view value = trim(line.substr(6));
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    std::uint32_t pages = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), pages);
    return ec == std::errc() && p == value.data() + value.size() && !value.empty() ? pages : 0;
  }
  return 0;
}

bool text_has_pinout(std::string_view text) {
  std::string lower = ascii_lower(text);
  if (contains_any(lower, {"pin functions", "pin configuration", "terminal functions", "pinout", "pin assignments",
                           "pin descriptions"}))
    return true;
  int count = 0;
  // With no heading found, eight or more occurrences of "pin " count as a pin table; each search
  // restarts one character past the last hit.
  for (std::size_t at = lower.find("pin "); at != std::string::npos; at = lower.find("pin ", at + 1))
    if (++count >= 8) return true;
  return false;
}

std::uint32_t pdf_page_count(const std::filesystem::path& pdf, const ProcessRunner& run) {
  auto info = run(tools::pdfinfo(pdf));
  // Output that is not valid UTF-8 is treated like a failed run, so the count stays at its unknown
  // value of 0.
  return info && is_valid_utf8(info->out) ? pages_from_pdfinfo(info->out) : 0;
}

bool pdf_has_pinout(const std::filesystem::path& pdf, const ProcessRunner& run) {
  auto text = run(tools::pdftotext(pdf));
  return text && is_valid_utf8(text->out) && text_has_pinout(text->out);
}

}  // namespace pw
