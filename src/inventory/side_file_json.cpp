#include "inventory/side_file_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text.h"
#include "inventory/json_text_scan.h"

namespace pw {

namespace {

// Recursive descent over the plain cases; `false` means "not sure", never
// "not JSON". Values land where nlohmann's own parser puts them: objects are
// filled through operator[] (a repeated key keeps its last value), numbers
// without fraction or exponent are unsigned when not negative, else signed.
class QuickParser {
 public:
  explicit QuickParser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool parse_document(Json& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

  // A document whose top level is an object, keeping only the named members;
  // the others are checked but not built.
  bool parse_members(Json& out, std::initializer_list<std::string_view> keys) {
    skip_space();
    if (p_ == end_ || *p_ != '{') return false;
    ++p_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
    } else {
      std::string key;
      while (true) {
        if (p_ == end_ || *p_ != '"' || !string(key)) return false;
        skip_space();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_space();
        bool wanted = std::find(keys.begin(), keys.end(), key) != keys.end();
        if (!(wanted ? value(members[std::move(key)], 1) : skip(1))) return false;
        skip_space();
        if (p_ == end_) return false;
        if (*p_ == '}') {
          ++p_;
          break;
        }
        if (*p_ != ',') return false;
        ++p_;
        skip_space();
      }
    }
    skip_space();
    return p_ == end_;
  }

 private:
  // Deeper documents are rare; the general parser takes them.
  static constexpr int kMaxDepth = 64;

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  bool value(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        if (!literal("true", 4)) return false;
        out = true;
        return true;
      case 'f':
        if (!literal("false", 5)) return false;
        out = false;
        return true;
      case 'n':
        if (!literal("null", 4)) return false;
        out = nullptr;
        return true;
      default: return number(out);
    }
  }

  // Checks a value as value() would read it, without keeping it.
  bool skip(int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
      case '[': {
        if (depth + 1 > kMaxDepth) return false;
        char close = *p_ == '{' ? '}' : ']';
        bool members = close == '}';
        ++p_;
        skip_space();
        if (p_ < end_ && *p_ == close) {
          ++p_;
          return true;
        }
        while (true) {
          if (members) {
            if (p_ == end_ || *p_ != '"' || !string(scratch_)) return false;
            skip_space();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_space();
          }
          if (!skip(depth + 1)) return false;
          skip_space();
          if (p_ == end_) return false;
          if (*p_ == close) {
            ++p_;
            return true;
          }
          if (*p_ != ',') return false;
          ++p_;
          skip_space();
        }
      }
      case '"': return string(scratch_);
      default: {
        Json scalar;
        return value(scalar, depth);
      }
    }
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    std::string key;
    while (true) {
      if (p_ == end_ || *p_ != '"' || !string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      // Keys mostly arrive in order: try the end first. A repeated key
      // keeps its last value, as with operator[].
      auto slot = members.insert_or_assign(members.end(), std::move(key), Json());
      if (!value(slot->second, depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    while (true) {
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  // A string without \u escapes, holding well-formed UTF-8.
  bool string(std::string& out) {
    ++p_;
    out.clear();
    while (true) {
      const char* start = p_;
      bool high = false;
      while (true) {
        p_ += plain_json_run(p_, end_);
        if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x80) break;
        high = true;
        ++p_;
      }
      if (p_ == end_) return false;
      std::string_view run(start, static_cast<std::size_t>(p_ - start));
      if (high && !is_valid_utf8(run)) return false;
      out.append(run);
      auto c = static_cast<unsigned char>(*p_++);
      if (c == '"') return true;
      if (c != '\\' || p_ == end_) return false;  // a raw control character is not JSON
      switch (*p_++) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: return false;  // \u and anything else: the general parser
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(Json& out) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    const char* digits_end = p_;
    bool fraction = p_ < end_ && *p_ == '.';
    if (fraction) {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    bool exponent = p_ < end_ && (*p_ == 'e' || *p_ == 'E');
    if (exponent) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (!fraction && !exponent) {
      const char* first = start + (negative ? 1 : 0);
      // Up to 18 digits always fit; longer ones may not.
      if (digits_end - first > 18) return false;
      std::uint64_t v = 0;
      for (const char* d = first; d < digits_end; ++d) v = v * 10 + static_cast<std::uint64_t>(*d - '0');
      if (negative)
        out = -static_cast<std::int64_t>(v);
      else
        out = v;
      return true;
    }
    // The same conversion nlohmann makes for a number with a fraction or an
    // exponent; one that does not fit a double is left to it to refuse.
    char token[64];
    auto n = static_cast<std::size_t>(p_ - start);
    if (n >= sizeof token) return false;
    std::memcpy(token, start, n);
    token[n] = '\0';
    char* token_end = nullptr;
    double d = std::strtod(token, &token_end);
    if (token_end != token + n || !std::isfinite(d)) return false;
    out = d;
    return true;
  }

  const char* p_;
  const char* end_;
  std::string scratch_;
};

}  // namespace

std::optional<Json> parse_side_json(std::string_view text) {
  Json value;
  if (QuickParser(text).parse_document(value)) return value;
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception&) {
    // Not JSON, or a number nlohmann refuses to hold.
    return std::nullopt;
  }
}

std::optional<Json> parse_side_json_members(std::string_view text, std::initializer_list<std::string_view> keys) {
  Json value;
  if (QuickParser(text).parse_members(value, keys)) return value;
  auto whole = parse_side_json(text);
  if (whole && whole->is_object()) {
    Json kept = Json::object();
    for (auto key : keys)
      if (auto it = whole->find(key); it != whole->end()) kept[std::string(key)] = std::move(*it);
    return kept;
  }
  return whole;
}

}  // namespace pw
