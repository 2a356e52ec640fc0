#include "core/side_file_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/compact_json.h"
#include "core/json_text_scan.h"
#include "core/text.h"

namespace pw {

namespace {

// A string as written between its quotes.
struct RawString {
  std::string_view text;
  bool escaped = false;  // holds backslash escapes, so `text` is not its value
};

// Recursive descent over the plain cases; `false` means "not sure", never
// "not JSON". Values land where nlohmann's own parser puts them: objects are
// filled through operator[] (a repeated key keeps its last value), numbers
// without fraction or exponent are unsigned when not negative, else signed.
// Three ways of reading a value: as a tree, as compact text, or only checked.
class QuickParser {
 public:
  explicit QuickParser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool parse_document(Json& out) {
    skip_space();
    return value(out, 0) && at_end();
  }

  // The document written straight out as compact text, without building
  // it. Only for objects whose keys already come in Json's order (ascending
  // bytes, no repeats), which is how this program writes its files; anything
  // else is the tree's business.
  bool compact_document(std::string& out) {
    skip_space();
    return text_value(out, 0) && at_end();
  }

  // A document whose top level is an object, keeping only the named members;
  // the others are checked but not built.
  bool parse_members(Json& out, std::initializer_list<std::string_view> keys) {
    skip_space();
    if (p_ == end_ || *p_ != '{') return false;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    bool ok = members_of('}', 1, [&](const RawString* key) {
      if (std::find(keys.begin(), keys.end(), key->text) == keys.end() || key->escaped) return skip(1);
      return value(members.insert_or_assign(std::string(key->text), Json()).first->second, 1);
    });
    return ok && at_end();
  }

 private:
  // Deeper documents are rare; the general parser takes them.
  static constexpr int kMaxDepth = 64;

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool at_end() {
    skip_space();
    return p_ == end_;
  }

  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Walks the members of an object (close '}') or the items of an array
  // (close ']') from the opening bracket on; `each` reads one value, given
  // the member's key or nullptr for an item.
  template <class Each>
  bool members_of(char close, int depth, Each&& each) {
    if (depth > kMaxDepth) return false;
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == close) {
      ++p_;
      return true;
    }
    while (true) {
      RawString key;
      if (close == '}') {
        if (p_ == end_ || *p_ != '"' || !scan_string(key)) return false;
        skip_space();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_space();
      }
      if (!each(close == '}' ? &key : nullptr)) return false;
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

  bool value(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': {
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        return members_of('}', depth + 1, [&](const RawString* key) {
          // Keys mostly arrive in order: try the end first. A repeated key
          // keeps its last value, as with operator[].
          std::string name;
          decode(*key, name);
          return value(members.insert_or_assign(members.end(), std::move(name), Json())->second, depth + 1);
        });
      }
      case '[': {
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        return members_of(']', depth + 1, [&](const RawString*) {
          items.emplace_back();
          return value(items.back(), depth + 1);
        });
      }
      case '"': {
        RawString raw;
        if (!scan_string(raw)) return false;
        std::string s;
        decode(raw, s);
        out = std::move(s);
        return true;
      }
      default: return scalar(out);
    }
  }

  bool text_value(std::string& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': {
        out.push_back('{');
        bool first = true;
        std::string_view previous;
        std::string previous_storage, key_storage;
        bool ok = members_of('}', depth + 1, [&](const RawString* key) {
          std::string_view name = key->text;
          if (key->escaped) {
            decode(*key, key_storage);
            name = key_storage;
          }
          if (!first && !(previous < name)) return false;
          if (!first) out.push_back(',');
          first = false;
          append_string(out, *key, name);
          out.push_back(':');
          if (key->escaped) {
            previous_storage.swap(key_storage);
            previous = previous_storage;
          } else {
            previous = name;
          }
          return text_value(out, depth + 1);
        });
        out.push_back('}');
        return ok;
      }
      case '[': {
        out.push_back('[');
        bool first = true;
        bool ok = members_of(']', depth + 1, [&](const RawString*) {
          if (!first) out.push_back(',');
          first = false;
          return text_value(out, depth + 1);
        });
        out.push_back(']');
        return ok;
      }
      case '"': {
        RawString raw;
        if (!scan_string(raw)) return false;
        if (raw.escaped) decode(raw, scratch_);
        append_string(out, raw, raw.escaped ? std::string_view(scratch_) : raw.text);
        return true;
      }
      default: {
        const char* start = p_;
        Json number;
        if (!scalar(number)) return false;
        // A literal, or an integer other than "-0", is written as it reads.
        if (!number.is_number() || (!number.is_number_float() && std::string_view(start, p_ - start) != "-0"))
          out.append(start, p_);
        else
          append_compact_json(out, number);
        return true;
      }
    }
  }

  // Checks a value as value() would read it, without keeping it.
  bool skip(int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return members_of('}', depth + 1, [&](const RawString*) { return skip(depth + 1); });
      case '[': return members_of(']', depth + 1, [&](const RawString*) { return skip(depth + 1); });
      case '"': {
        RawString raw;
        return scan_string(raw);
      }
      default: {
        Json ignored;
        return scalar(ignored);
      }
    }
  }

  // A string as written: well-formed UTF-8 with no raw control characters,
  // and only the escapes decode() knows (\u goes to the general parser).
  bool scan_string(RawString& out) {
    const char* start = ++p_;
    bool high = false;
    out.escaped = false;
    while (true) {
      p_ += plain_json_run(p_, end_);
      if (p_ == end_) return false;
      auto c = static_cast<unsigned char>(*p_);
      if (c >= 0x80) {
        high = true;
        ++p_;
      } else if (c == '\\') {
        if (end_ - p_ < 2 || !std::strchr("\"\\/bfnrt", p_[1]) || p_[1] == '\0') return false;
        out.escaped = true;
        p_ += 2;
      } else if (c == '"') {
        break;
      } else {
        return false;  // a raw control character is not JSON
      }
    }
    out.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    // An escape sits between whole characters, so checking the text as a
    // whole checks every run of it.
    return !high || is_valid_utf8(out.text);
  }

  static void decode(const RawString& raw, std::string& out) {
    out.clear();
    if (!raw.escaped) {
      out.assign(raw.text);
      return;
    }
    for (std::size_t i = 0; i < raw.text.size(); ++i) {
      char c = raw.text[i];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      switch (raw.text[++i]) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: out.push_back(raw.text[i]); break;  // " \ /
      }
    }
  }

  // Writes a string the way to_compact_json does: one without escapes and
  // without anything that needs one is its own text.
  static void append_string(std::string& out, const RawString& raw, std::string_view value) {
    if (!raw.escaped)
      out.append(raw.text.data() - 1, raw.text.size() + 2);  // with its quotes, as written
    else
      append_json_string(out, value);
  }

  bool scalar(Json& out) {
    switch (*p_) {
      case 't':
        out = true;
        return literal("true", 4);
      case 'f':
        out = false;
        return literal("false", 5);
      case 'n':
        out = nullptr;
        return literal("null", 4);
      default: return number(out);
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
  // Not JSON, too deep, or a number nlohmann refuses to hold: the general
  // parser decides and says no.
  return parse_json(text);
}

std::optional<std::string> compact_side_json(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (QuickParser(text).compact_document(out)) return out;
  auto value = parse_side_json(text);
  if (!value) return std::nullopt;
  out.clear();
  append_compact_json(out, *value);
  return out;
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
