// The command lines of the ordinary programs the import runs on downloaded
// files (unzip; poppler's pdfinfo and pdftotext) and of the short-lived
// desktop status probe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pw::tools {

using Argv = std::vector<std::string>;

// Extracts every member of a bundle into a folder, quietly, overwriting:
// unzip -q -o <zip> -d <folder>
Argv unzip_into(const std::filesystem::path& zip, const std::filesystem::path& folder);
// pdfinfo <pdf>
Argv pdfinfo(const std::filesystem::path& pdf);
// The text of a PDF on standard output: pdftotext <pdf> -
Argv pdftotext(const std::filesystem::path& pdf);
// Whether the desktop application answers, given at most three seconds:
// timeout 3 <program> status
Argv desktop_status_probe(const std::string& desktop_program);

}  // namespace pw::tools
