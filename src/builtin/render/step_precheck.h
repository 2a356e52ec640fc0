// What a STEP file must pass before the geometry kernel sees it: a size
// limit, and lists nested no deeper than a bound (the kernel's parser
// recurses on nesting, and a file nested 100,000 deep overflows its stack).
// The scan is linear and holds a few bytes of state, whatever the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/input_limits.h"

namespace pw::render {

// Reads STEP text in pieces, tracking strings ('…', '' inside), comments
// (/* … */) and the nesting of parentheses outside them.
class StepTextScanner {
 public:
  explicit StepTextScanner(std::uint64_t max_nesting) : max_nesting_(max_nesting) {}
  // An error as soon as the text nests deeper than the bound or closes a
  // list it never opened.
  Status feed(std::string_view text);
  // An error when a list, string or comment is still open at the end.
  Status finish() const;
  std::uint64_t deepest() const { return deepest_; }

 private:
  std::uint64_t max_nesting_;
  std::uint64_t depth_ = 0, deepest_ = 0, line_ = 1;
  bool in_string_ = false, in_comment_ = false;
  char previous_ = 0;
};

// The checks above on a file: its size against limits.step_max_bytes, then
// its text against limits.step_max_nesting. The error names the file, the
// limit and the setting that changes it.
Status check_step_file(const std::filesystem::path& file, const InputLimits& limits);

}  // namespace pw::render
