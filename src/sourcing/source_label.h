// How the dashboard names the source of a file: the stored source name (a
// slug or one of its old spellings) and, for the manufacturer, the maker's
// name with its web site.
#pragma once

#include <string>
#include <string_view>

namespace pw {

// "Mouser", "SnapEDA", "Ultra Librarian", …; for the manufacturer step
// "<name> (<domain>)" when the maker is known, "<name> (direct)" when not,
// and "manufacturer (site unrecorded)" without a name. An unknown source
// comes back lower-cased.
std::string source_label(std::string_view source, std::string_view manufacturer);

}  // namespace pw
