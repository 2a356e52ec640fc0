/*
 * Builds argument vectors for reading a PDF's metadata and text, and for a status check capped by
 * timeout.
 */
#include "tools/file_tools.h"

namespace pw::tools {

Argv pdfinfo(const std::filesystem::path& pdf) { return {"pdfinfo", pdf.string()}; }

Argv pdftotext(const std::filesystem::path& pdf) { return {"pdftotext", pdf.string(), "-"}; }

Argv desktop_status_probe(const std::string& desktop_program) { return {"timeout", "3", desktop_program, "status"}; }

}  // namespace pw::tools
