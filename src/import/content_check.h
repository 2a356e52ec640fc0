// The kinds of file import recognises, and the checks that refuse a file
// whose first bytes show it is not what its name claims (HTML error pages
// saved under a CAD name, truncated or fake files, one-page "datasheets").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pw {

enum class ContentCheck { None, HtmlOnly, KicadSymbol, KicadFootprint, Step, Pdf };

struct FileKind {
  std::string destination_extension;  // empty for a zip bundle
  ContentCheck check;
  bool is_bundle;
};

// The kind for a file name by its extension (case-insensitive); nullopt for
// names without an extension or with one import does not handle.
std::optional<FileKind> file_kind_for(const std::filesystem::path& file);

// The extension as written in the name (the text after the last "."), if any.
std::optional<std::string> extension_of(const std::filesystem::path& file);

// True when the first bytes read like an HTML page.
bool looks_like_html(std::string_view head);

// Checks the file's content for its kind; the error names what is wrong.
Status check_content(const std::filesystem::path& file, const FileKind& kind);

}  // namespace pw
