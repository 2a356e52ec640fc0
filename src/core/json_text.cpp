#include "core/json_text.h"

#include <fmt/format.h>

namespace pw {

namespace {
constexpr auto kReplace = nlohmann::detail::error_handler_t::replace;

// An integer literal beyond 64 bits, held as a string that parsed text can
// only produce by spelling out a NUL escape first.
constexpr std::string_view kBigIntegerMark = std::string_view("\0big-integer:", 13);
// The same string as the writer prints it.
constexpr std::string_view kBigIntegerWritten = "\"\\u0000big-integer:";

bool is_integer_literal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Puts the digits of kept big integers back in place of their strings.
std::string with_big_integers(std::string text) {
  if (text.find(kBigIntegerWritten) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    std::size_t found = text.find(kBigIntegerWritten, at);
    if (found == std::string::npos) break;
    std::size_t digits = found + kBigIntegerWritten.size();
    std::size_t close = text.find('"', digits);
    // Only a string that starts there is a kept integer: a quote after an
    // odd run of backslashes is a character inside another string.
    std::size_t backslashes = 0;
    while (backslashes < found && text[found - 1 - backslashes] == '\\') ++backslashes;
    if (close == std::string::npos || backslashes % 2 == 1 ||
        !is_integer_literal(std::string_view(text).substr(digits, close - digits))) {
      out.append(text, at, digits - at);
      at = digits;
      continue;
    }
    out.append(text, at, found - at);
    out.append(text, digits, close - digits);
    at = close + 1;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// The DOM builder, except that a number nlohmann would hold as a float
// although it was written as an integer keeps its digits.
template <typename Value>
struct KeepBigIntegers : nlohmann::detail::json_sax_dom_parser<Value> {
  using Base = nlohmann::detail::json_sax_dom_parser<Value>;
  using Base::Base;
  bool number_float(typename Value::number_float_t value, const typename Value::string_t& text) {
    if (!is_integer_literal(text)) return Base::number_float(value, text);
    typename Value::string_t kept(kBigIntegerMark);
    kept += text;
    return Base::string(kept);
  }
};

}  // namespace

std::string to_pretty_json(const Json& value) { return with_big_integers(value.dump(2, ' ', false, kReplace)); }
std::string to_pretty_json(const OrderedJson& value) { return with_big_integers(value.dump(2, ' ', false, kReplace)); }
std::string to_compact_json(const Json& value) { return with_big_integers(value.dump(-1, ' ', false, kReplace)); }
std::string to_compact_json(const OrderedJson& value) {
  return with_big_integers(value.dump(-1, ' ', false, kReplace));
}

OrderedJson to_ordered_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      OrderedJson out = OrderedJson::object();
      for (const auto& [key, member] : value.items()) out[key] = to_ordered_json(member);
      return out;
    }
    case Json::value_t::array: {
      OrderedJson out = OrderedJson::array();
      for (const auto& item : value) out.push_back(to_ordered_json(item));
      return out;
    }
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case Json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

std::optional<std::size_t> json_too_deep_at(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

namespace {

template <typename Value>
std::optional<Value> parse_with_limit(std::string_view text, std::string* error) {
  if (auto at = json_too_deep_at(text)) {
    if (error)
      *error = fmt::format("parse error at byte {}: nested deeper than {} levels", *at + 1, kMaxJsonDepth);
    return std::nullopt;
  }
  try {
    Value value;
    KeepBigIntegers<Value> builder(value, true);
    if (!Value::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return value;
  } catch (const typename Value::exception& e) {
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

}  // namespace

std::optional<Json> parse_json(std::string_view text, std::string* error) { return parse_with_limit<Json>(text, error); }

std::optional<OrderedJson> parse_ordered_json(std::string_view text, std::string* error) {
  return parse_with_limit<OrderedJson>(text, error);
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
