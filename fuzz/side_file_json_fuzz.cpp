// The side-file JSON reader: every byte string either parses or is refused;
// what it accepts must agree with the full parser and compact without loss.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/side_file_json.h"

namespace {

// A string spelled as a NUL escape followed by "big-integer:<digits>" is the
// program's own spelling of an integer beyond 64 bits, and reads back as that
// number: the one text whose round trip is not the identity, by design.
bool holds_kept_integer_spelling(const pw::Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().rfind(std::string("\0big-integer:", 13), 0) == 0;
  if (value.is_structured())
    for (const auto& item : value)
      if (holds_kept_integer_spelling(item)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = pw::parse_side_json(text);
  auto compact = pw::compact_side_json(text);
  if (value.has_value() != compact.has_value()) __builtin_trap();
  if (compact && !holds_kept_integer_spelling(*value) && pw::parse_side_json(*compact) != value) __builtin_trap();
  (void)pw::parse_side_json_members(text, {"thumbnails", "outputs", "tally_status", "variants"});
  return 0;
}
