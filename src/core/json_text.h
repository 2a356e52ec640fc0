// How this program writes JSON. Generic values (nlohmann::json) keep their
// keys in ascending byte order; fixed records use nlohmann::ordered_json so
// their keys come out in declared order. Text that is not valid UTF-8 is
// replaced, never thrown on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pw {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

std::string to_pretty_json(const Json& value);
std::string to_pretty_json(const OrderedJson& value);
std::string to_compact_json(const Json& value);
std::string to_compact_json(const OrderedJson& value);

// Arrays and objects nested deeper than this are refused as not JSON: the
// library copies and frees values recursively, so a file or request nested
// a hundred thousand deep would overflow the stack of whoever touched it.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses text; nullopt when it is not JSON or nests deeper than
// kMaxJsonDepth. `error` receives the parser's message when given.
// Integers too large for 64 bits are kept as written: they read as a
// string no reader takes for a number, and the writers above put the
// digits back, so rewriting a file never turns them into floats.
std::optional<Json> parse_json(std::string_view text, std::string* error = nullptr);
std::optional<OrderedJson> parse_ordered_json(std::string_view text, std::string* error = nullptr);

// The position of the first bracket that opens a level deeper than
// `max_depth` (strings skipped), or nullopt when the text stays within it.
std::optional<std::size_t> json_too_deep_at(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The same value with its object keys in the generic value's (sorted)
// order, for records that carry keys they do not know beside their own.
OrderedJson to_ordered_json(const Json& value);

// Typed lookups that treat a missing key or a value of another type as absent.
const std::string* json_string(const Json& object, std::string_view key);
std::optional<std::uint64_t> json_uint(const Json& object, std::string_view key);
const Json* json_member(const Json& object, std::string_view key);

}  // namespace pw
