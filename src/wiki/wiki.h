// The first ladder step: the maker's wiki of published, reviewed CAD
// bundles, one page per component, asked through its read-only HTTP API.
// When a page for the MPN carries CAD files named for the part, those files
// are downloaded and imported with the wiki as their source, and no vendor
// site is touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reporter.h"
#include "core/process_runner.h"

namespace pw {

// PARTWELL_WIKI_URL when set and not empty (scheme and host, no trailing
// "/"), else the wiki's public address.
std::string wiki_base_url();

// The MPN reduced to ASCII letters and digits, lower-cased: how page names
// and file stems are compared with it.
std::string wiki_match_key(std::string_view text);

// The slugs tried before the API is asked: the lower-cased MPN, the same with
// every other character as "-", and the bare letters and digits.
std::vector<std::string> wiki_candidate_slugs(std::string_view mpn);

struct WikiFileAction {
  enum Kind { Skip, Copy, Import } kind = Skip;
  std::string target;  // Copy: the name in the chip folder
};

// What to do with one listed file of a page for this MPN.
WikiFileAction wiki_file_action(std::string_view file_path, const std::string& mpn);

struct WikiContext {
  Reporter& out;
  ProcessRunner runner;  // runs curl
  std::string base_url;
  std::filesystem::path library_root;
  std::filesystem::path temp_dir;  // where the downloads are kept while importing
};

enum class WikiAnswer {
  Reused,        // files landed in the chip folder
  NotPublished,  // the wiki answered and has no bundle for the part
  Unreachable,   // the wiki could not be asked (network, unreadable answers)
};

struct WikiOutcome {
  WikiAnswer answer = WikiAnswer::NotPublished;
  std::string page_url;             // Reused
  std::vector<std::string> landed;  // Reused: names in the chip folder
  std::string problem;              // Unreachable: what went wrong
};

// Looks the MPN up and reuses a qualifying page. A definite miss is written
// to the ledger as (ruvo-wiki, empty) and a wiki that could not be asked as
// (ruvo-wiki, unreachable): either way the ladder moves on instead of
// proposing the wiki forever, and a later lookup that finds a page still
// reuses it. Errors: the chip or working folder cannot be made.
Result<WikiOutcome> wiki_reuse(WikiContext& ctx, const std::string& mpn, std::uint64_t now);

}  // namespace pw
