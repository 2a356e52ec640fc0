// Standard Base64 (RFC 4648 alphabet, "=" padding), for file contents sent
// inside JSON to the desktop application.
#pragma once

#include <string>
#include <string_view>

namespace pw {

std::string base64_encode(std::string_view bytes);

}  // namespace pw
