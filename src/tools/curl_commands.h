// The command lines of curl, the program every local HTTP call goes
// through (the heartbeat POST, dashboard probes, viewer loads).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pw::tools {

using Argv = std::vector<std::string>;

// POST a JSON body: curl -fs -m <limit> -X POST <url> -H "Content-Type: application/json" -d <body>
Argv curl_post_json(const std::string& url, const std::string& body, unsigned limit_seconds);
// A probe that succeeds when the URL answers 2xx: curl -fs -m <limit> -o /dev/null <url>
Argv curl_probe(const std::string& url, unsigned limit_seconds);
// POST a file's bytes with one header: curl -fs -m <limit> -X POST -H <header> --data-binary @<file> <url>
Argv curl_post_file(const std::string& url, const std::string& header, const std::filesystem::path& file,
                    unsigned limit_seconds);

// A GET whose body is read from standard output, redirects followed:
// curl -fsSL --max-time <limit> <url>
Argv curl_get(const std::string& url, unsigned limit_seconds);
// A GET saved to a file: curl -fsSL --max-time <limit> -o <file> <url>
Argv curl_download(const std::string& url, const std::filesystem::path& file, unsigned limit_seconds);

}  // namespace pw::tools
