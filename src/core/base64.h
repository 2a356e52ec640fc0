// Standard Base64 (RFC 4648 alphabet, "=" padding), for file contents sent
// inside JSON to the desktop application.
#pragma once

#include <string>
#include <string_view>

namespace pw {

std::string base64_encode(std::string_view bytes);

// The bytes of Base64 text as browsers hand them over: decoding stops at the
// first "=" and skips any character outside the alphabet (line breaks, say).
std::string base64_decode(std::string_view text);

}  // namespace pw
