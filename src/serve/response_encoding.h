// Which compression the dashboard lets the HTTP server library use. Given a
// client that accepts brotli, the library compresses every answer with it at
// its slowest setting: for the library JSON (megabytes, rebuilt on every
// poll) that is seconds of CPU per request, many times the cost of building
// the answer. gzip makes it nearly as small for a fraction of the time, so
// brotli is taken out of what the client is said to accept.
#pragma once

#include <string>
#include <string_view>

namespace pw {

// An Accept-Encoding value without its "br" entries (any letter case, with
// or without a weight); the other entries are kept as written.
std::string accept_encoding_without_brotli(std::string_view accept_encoding);

}  // namespace pw
