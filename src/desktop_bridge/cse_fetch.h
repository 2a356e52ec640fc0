// Fetching a part's CAD bundle from Component Search Engine inside the
// user's browser: a script run in the scrape tab calls the site's three
// download endpoints with HTTP basic authentication and hands the zip back
// base64-encoded, so nothing lands in Downloads and no click is needed.
#pragma once

#include <string>

#include "core/error.h"
#include "core/waits.h"
#include "desktop_bridge/browser_session.h"

namespace pw {

// PARTWELL_CSE_URL when set and not empty, else the service's public address;
// always ending in "/".
std::string cse_base_url();

struct CseRequest {
  std::string base_url;
  std::string mpn;
  std::string manufacturer;
  std::string username;
  std::string password;
};

// The script: a promise resolving to JSON text, either
// {"head": [4 bytes], "len": n, "b64": "..."} or {"err": "xhr" | "no-partID" | "no-zipForm"}.
std::string cse_script(const CseRequest& request);

// The zip's bytes. Up to four attempts, the tab reloaded before each retry;
// an answer that is not a zip is never returned.
Result<std::string> cse_fetch_zip(BrowserSession& session, const Pause& pause, const CseRequest& request);

}  // namespace pw
