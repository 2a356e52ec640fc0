// The inventory parses every JSON side file of every chip on each dashboard
// poll and each heartbeat, so it reads them with a quick parser of its own
// that gives exactly what parse_json gives. Text it is not sure about (escapes
// written as \u, numbers too long for 64 bits, deep nesting, a byte order
// mark, anything that is not JSON) goes to the general parser, which then
// decides.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace pw {

// The value of the text, or nullopt when it is not JSON. Unlike parse_json,
// a number too large for a double counts as not JSON instead of throwing.
std::optional<Json> parse_side_json(std::string_view text);

// What to_compact_json(*parse_side_json(text)) gives, usually without
// building the value; nullopt when the text is not JSON.
std::optional<std::string> compact_side_json(std::string_view text);

// parse_side_json, but of a top-level object only the named members are kept (the
// others are still checked). A value that is not an object comes back whole.
std::optional<Json> parse_side_json_members(std::string_view text, std::initializer_list<std::string_view> keys);

}  // namespace pw
