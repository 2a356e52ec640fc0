// The command lines of the ordinary programs the import runs on downloaded
// files (poppler's pdfinfo and pdftotext; bundles are read in-process) and of
// the short-lived desktop status probe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pw::tools {

using Argv = std::vector<std::string>;

// pdfinfo <pdf>
Argv pdfinfo(const std::filesystem::path& pdf);
// The text of a PDF on standard output: pdftotext <pdf> -
Argv pdftotext(const std::filesystem::path& pdf);
// Whether the desktop application answers, given at most three seconds:
// timeout 3 <program> status
Argv desktop_status_probe(const std::string& desktop_program);

}  // namespace pw::tools
