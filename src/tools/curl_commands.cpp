/*
 * Builds curl argument vectors and runs nothing itself. The POST and probe commands use -fs with
 * -m. The GET commands use -fsSL with --max-time, so they follow redirects and still show errors
 * while silent.
 */
#include "tools/curl_commands.h"

namespace pw::tools {

Argv curl_post_json(const std::string& url, const std::string& body, unsigned limit_seconds) {
  return {"curl", "-fs", "-m", std::to_string(limit_seconds), "-X", "POST", url,
          "-H", "Content-Type: application/json", "-d", body};
}

Argv curl_probe(const std::string& url, unsigned limit_seconds) {
  return {"curl", "-fs", "-m", std::to_string(limit_seconds), "-o", "/dev/null", url};
}

Argv curl_post_file(const std::string& url, const std::string& header, const std::filesystem::path& file,
                    unsigned limit_seconds) {
  // The "@" prefix makes curl read the request body from the file rather than send the path as
  // text.
  return {"curl", "-fs", "-m", std::to_string(limit_seconds), "-X", "POST", "-H", header,
          "--data-binary", "@" + file.string(), url};
}

Argv curl_get(const std::string& url, unsigned limit_seconds) {
  return {"curl", "-fsSL", "--max-time", std::to_string(limit_seconds), url};
}

Argv curl_download(const std::string& url, const std::filesystem::path& file, unsigned limit_seconds) {
  return {"curl", "-fsSL", "--max-time", std::to_string(limit_seconds), "-o", file.string(), url};
}

}  // namespace pw::tools
