#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pw {

// The MPN a downloaded file's name suggests: the first piece of its stem (cut
// at blanks, "-", "." and "_") that holds a letter and a digit and is 4 to 24
// bytes long. "ul_TPS62840YBGR.zip" gives TPS62840YBGR; "LM358-D" gives LM358.
std::optional<std::string> infer_mpn(const std::filesystem::path& file);

}  // namespace pw
