/*
 * Walks the comma-separated list, trims each entry, and keeps those whose coding before any ";" is
 * not "br", rejoined with ", ".
 */
#include "serve/response_encoding.h"

#include "core/text.h"

namespace pw {

std::string accept_encoding_without_brotli(std::string_view accept_encoding) {
  std::string kept;
  std::string_view rest = accept_encoding;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    std::string_view coding = trim(item.substr(0, item.find(';')));
    // E.g. "gzip, BR;q=1, , deflate" gives "gzip, deflate".
    if (item.empty() || ascii_lower(coding) == "br") continue;
    if (!kept.empty()) kept += ", ";
    kept += item;
  }
  return kept;
}

}  // namespace pw
