/*
 * Looks a refetch format up by exact slug in kRefetchFormats, and joins all slugs in table order
 * with commas for messages.
 */
#include "sourcing/refetch_format.h"

namespace pw {

const RefetchFormat* find_refetch_format(std::string_view slug) {
  for (const RefetchFormat& format : kRefetchFormats)
    if (format.slug == slug) return &format;
  return nullptr;
}

std::string refetch_format_list() {
  std::string out;
  for (const RefetchFormat& format : kRefetchFormats) {
    if (!out.empty()) out += ", ";
    out += format.slug;
  }
  return out;
}

}  // namespace pw
