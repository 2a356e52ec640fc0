// JSON values kept as their compact text: the generic parts of a chip record
// (info.json, stock.json, the provenance map, the thumbnail errors) are only
// passed through to /api/library, so the record holds them as the text it
// serves rather than as a tree that is built, walked and freed on every
// dashboard poll. The text is exactly to_compact_json of the value: keys in
// ascending byte order, nlohmann's escapes and number forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace pw {

class CompactJson {
 public:
  CompactJson() = default;  // null
  explicit CompactJson(const Json& value);
  // Text already in that form (for example from compact_side_json).
  static CompactJson from_text(std::string text);

  const std::string& text() const { return text_; }
  bool is_null() const { return text_ == "null"; }
  // The value itself, parsed again.
  Json value() const;

  bool operator==(const CompactJson&) const = default;

 private:
  std::string text_ = "null";
};

// Appends what to_compact_json(value) gives.
void append_compact_json(std::string& out, const Json& value);
// Appends an integer as to_compact_json writes it.
void append_json_integer(std::string& out, std::int64_t value);
void append_json_integer(std::string& out, std::uint64_t value);
// Appends the string as to_compact_json(Json(text)) writes it.
void append_json_string(std::string& out, std::string_view text);

}  // namespace pw
