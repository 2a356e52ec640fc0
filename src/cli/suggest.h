// "Did you mean" for mistyped command and option names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pw::cli {

// Jaro-Winkler similarity of two texts, 0 (nothing alike) to 1 (equal).
double similarity(const std::string& a, const std::string& b);

// The candidate most like `typed`, when one is close enough to be a likely typo.
std::optional<std::string> closest_name(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace pw::cli
