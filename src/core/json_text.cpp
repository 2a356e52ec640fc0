#include "core/json_text.h"

namespace pw {

namespace {
constexpr auto kReplace = nlohmann::detail::error_handler_t::replace;
}

std::string to_pretty_json(const Json& value) { return value.dump(2, ' ', false, kReplace); }
std::string to_pretty_json(const OrderedJson& value) { return value.dump(2, ' ', false, kReplace); }
std::string to_compact_json(const Json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string to_compact_json(const OrderedJson& value) { return value.dump(-1, ' ', false, kReplace); }

std::optional<Json> parse_json(std::string_view text, std::string* error) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // Besides syntax errors the parser throws for numbers too large to
    // hold (1e400): both mean the text is not JSON this program can use.
    if (error) {
      // The library prefixes its own bookkeeping; keep the readable part.
      std::string what = e.what();
      auto pos = what.find("parse error");
      *error = pos == std::string::npos ? what : what.substr(pos);
    }
    return std::nullopt;
  }
}

const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* json_string(const Json& object, std::string_view key) {
  const Json* v = json_member(object, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::uint64_t> json_uint(const Json& object, std::string_view key) {
  const Json* v = json_member(object, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace pw
