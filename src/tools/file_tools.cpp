#include "tools/file_tools.h"

namespace pw::tools {

Argv unzip_into(const std::filesystem::path& zip, const std::filesystem::path& folder) {
  return {"unzip", "-q", "-o", zip.string(), "-d", folder.string()};
}

Argv pdfinfo(const std::filesystem::path& pdf) { return {"pdfinfo", pdf.string()}; }

Argv pdftotext(const std::filesystem::path& pdf) { return {"pdftotext", pdf.string(), "-"}; }

Argv desktop_status_probe(const std::string& desktop_program) { return {"timeout", "3", desktop_program, "status"}; }

}  // namespace pw::tools
