// The side-file JSON reader: every byte string either parses or is refused;
// what it accepts must agree with the full parser and compact without loss.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/side_file_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = pw::parse_side_json(text);
  auto compact = pw::compact_side_json(text);
  if (value.has_value() != compact.has_value()) __builtin_trap();
  if (compact && pw::parse_side_json(*compact) != value) __builtin_trap();
  (void)pw::parse_side_json_members(text, {"thumbnails", "outputs", "tally_status", "variants"});
  return 0;
}
