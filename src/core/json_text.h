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

// Parses text; nullopt when it is not JSON. `error` receives the parser's
// message when given.
std::optional<Json> parse_json(std::string_view text, std::string* error = nullptr);

// Typed lookups that treat a missing key or a value of another type as absent.
const std::string* json_string(const Json& object, std::string_view key);
std::optional<std::uint64_t> json_uint(const Json& object, std::string_view key);
const Json* json_member(const Json& object, std::string_view key);

}  // namespace pw
