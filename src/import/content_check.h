// The kinds of file import recognises, and the checks that refuse a file
// whose first bytes show it is not what its name claims (HTML error pages
// saved under a CAD name, truncated or fake files, one-page "datasheets").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/process_runner.h"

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

// Whether the first bytes of a file are those of a real PDF (at least five,
// starting "%PDF-") or of a real STEP model (the ISO-10303 exchange header).
// Every check that asks "is this really a PDF / a STEP model" (import,
// pdf-check, pup-pdf-fetch, the validation report) asks these.
bool looks_like_pdf(std::string_view head);
bool looks_like_step(std::string_view head);

// True when the first bytes read like an HTML page.
bool looks_like_html(std::string_view head);

// Checks the file's content for its kind; the error names what is wrong.
Status check_content(const std::filesystem::path& file, const FileKind& kind,
                     const ProcessRunner& run = system_process_runner());

}  // namespace pw
