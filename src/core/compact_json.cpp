#include "core/compact_json.h"

#include <charconv>

#include "core/json_text_scan.h"
#include "core/text.h"

namespace pw {

namespace {

template <class Integer>
void append_integer(std::string& out, Integer v) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  (void)ec;  // 24 characters hold any 64-bit integer
  out.append(buffer, end);
}

}  // namespace

void append_json_integer(std::string& out, std::int64_t value) { append_integer(out, value); }
void append_json_integer(std::string& out, std::uint64_t value) { append_integer(out, value); }

CompactJson::CompactJson(const Json& value) : text_() { append_compact_json(text_, value); }

CompactJson CompactJson::from_text(std::string text) {
  CompactJson c;
  c.text_ = std::move(text);
  return c;
}

Json CompactJson::value() const { return parse_json(text_).value_or(Json()); }

// Text that needs no escaping is copied as it is; anything else (quotes,
// backslashes, control characters, bytes that are not UTF-8) is left to the
// JSON library so that escapes and replacements stay exactly its own.
void append_json_string(std::string& out, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  bool high = false;
  while (true) {
    p += plain_json_run(p, end);
    if (p == end || static_cast<unsigned char>(*p) < 0x80) break;
    high = true;
    ++p;
  }
  if (p != end || (high && !is_valid_utf8(s))) {
    out.append(to_compact_json(Json(std::string(s))));
    return;
  }
  out.push_back('"');
  out.append(s);
  out.push_back('"');
}

void append_compact_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out.append("null"); return;
    case Json::value_t::boolean: out.append(value.get<bool>() ? "true" : "false"); return;
    case Json::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
    case Json::value_t::string: append_json_string(out, *value.get_ptr<const std::string*>()); return;
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_compact_json(out, member);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_compact_json(out, item);
      }
      out.push_back(']');
      return;
    }
    default:
      // Floating-point numbers (their shortest round-trip form is the
      // library's own) and the kinds a parsed file never holds.
      out.append(to_compact_json(value));
      return;
  }
}

}  // namespace pw
