#include "kicad/sexpr_text.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace pw::kicad {

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

void write_atom(const Node& n, std::string& out) {
  // An atom that would not read back as one atom is quoted.
  bool plain = !n.quoted && !n.text.empty();
  for (char c : n.text)
    if (is_space(c) || c == '(' || c == ')' || c == '"' || c == '\\') plain = false;
  out += plain ? n.text : quoted_atom(n.text);
}

constexpr std::size_t kLineWidth = 100;

bool holds_lists(const Node& n) {
  for (const Node& item : n.items)
    if (item.is_list) return true;
  return false;
}

void write_inline(const Node& n, std::string& out) {
  if (!n.is_list) {
    write_atom(n, out);
    return;
  }
  out += '(';
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    if (i) out += ' ';
    write_inline(n.items[i], out);
  }
  out += ')';
}

void write_node(const Node& n, int indent, std::string& out) {
  if (!n.is_list) {
    write_atom(n, out);
    return;
  }
  // A list that fits the line stays on it, as KiCad writes its short lists.
  std::string line;
  write_inline(n, line);
  if (!holds_lists(n) || static_cast<std::size_t>(indent) * 2 + line.size() <= kLineWidth) {
    out += line;
    return;
  }
  out += '(';
  // Atoms before the first list stay on the opening line, lists go below.
  bool first = true;
  bool below = false;
  for (const Node& item : n.items) {
    if (item.is_list || below) {
      below = true;
      out += '\n';
      out.append(static_cast<std::size_t>(indent + 1) * 2, ' ');
      write_node(item, indent + 1, out);
      continue;
    }
    if (!first) out += ' ';
    write_atom(item, out);
    first = false;
  }
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * 2, ' ');
  out += ')';
}

}  // namespace

std::string quoted_atom(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::string write_sexpr(const Node& node, int indent) {
  std::string out;
  write_node(node, indent, out);
  return out;
}

Result<Outline> outline_sexpr(std::string_view s) {
  std::size_t pos = 0;
  // Line numbers only for the error messages: counted when one is made, so
  // the scan can jump over the inside of each item.
  auto line_at = [&](std::size_t at) {
    return 1 + std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.size())), '\n');
  };
  auto skip_space = [&] {
    while (pos < s.size() && is_space(s[pos])) ++pos;
  };
  // Past a quoted string starting at `pos`; its unescaped text into `text` when asked.
  auto string_at = [&](std::string* text) -> Status {
    std::size_t start = pos;
    ++pos;
    while (pos < s.size()) {
      char c = s[pos++];
      if (c == '"') return success();
      if (c == '\\' && pos < s.size()) {
        char e = s[pos++];
        if (text) *text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        continue;
      }
      if (text) *text += c;
    }
    return Error(fmt::format("line {}: unterminated string", line_at(start)));
  };
  auto atom_at = [&](std::string* text) {
    std::size_t start = pos;
    while (pos < s.size() && !is_space(s[pos]) && s[pos] != '(' && s[pos] != ')' && s[pos] != '"') ++pos;
    if (text) text->assign(s.substr(start, pos - start));
  };
  // One token as text (for heads and names), or past it.
  auto token = [&](std::string* text) -> Status {
    if (s[pos] == '"') return string_at(text);
    atom_at(text);
    return success();
  };
  // The characters that matter inside an item past its head and name (an
  // atom never holds one of them).
  static constexpr auto kStructural = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {'(', ')', '"'}) table[c] = true;
    return table;
  }();

  skip_space();
  if (pos >= s.size()) return Error("the file is empty");
  if (s[pos] != '(') return Error(fmt::format("line {}: the file does not start with '('", line_at(pos)));
  Outline outline;
  ++pos;
  skip_space();
  if (pos < s.size() && s[pos] != '(' && s[pos] != ')')
    if (Status st = token(&outline.head); !st) return st.error();

  std::size_t open_at = 0;
  std::size_t depth = 1;  // inside the top-level list
  OutlineItem* current = nullptr;
  int current_tokens = 0;  // atoms seen directly inside the current item
  while (true) {
    if (depth > 2 || (depth == 2 && current_tokens >= 2))
      while (pos < s.size() && !kStructural[static_cast<unsigned char>(s[pos])]) ++pos;
    else
      skip_space();
    if (pos >= s.size())
      return Error(fmt::format("line {}: the list opened on line {} is never closed", line_at(pos), line_at(open_at)));
    char c = s[pos];
    if (c == '(') {
      if (depth == 1) {
        current = &outline.items.emplace_back();
        current->begin = pos;
        current->is_list = true;
        current_tokens = 0;
        open_at = pos;
      }
      ++depth;
      ++pos;
    } else if (c == ')') {
      --depth;
      ++pos;
      if (depth == 1 && current) {
        current->end = pos;
        current = nullptr;
      }
      if (depth == 0) {
        outline.close = pos - 1;
        break;
      }
    } else {
      std::string* text = nullptr;
      if (depth == 2 && current) {
        if (current_tokens == 0) text = &current->head;
        else if (current_tokens == 1) text = &current->name;
        ++current_tokens;
      }
      if (depth == 1) {
        OutlineItem& item = outline.items.emplace_back();
        item.begin = pos;
        if (Status st = token(&item.head); !st) return st.error();
        item.end = pos;
        continue;
      }
      if (Status st = token(text); !st) return st.error();
    }
  }
  skip_space();
  if (pos < s.size()) return Error(fmt::format("line {}: text after the closing ')'", line_at(pos)));
  return outline;
}

}  // namespace pw::kicad
