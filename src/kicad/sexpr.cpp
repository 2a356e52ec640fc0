/*
 * Builds a tree of Node values from KiCad S-expression text and offers lookups on that tree.
 * read_kicad_file checks the file's size against limits taken from the environment before reading
 * it. parse_sexpr runs a one-shot Reader over the text; the Reader builds the tree without
 * recursion and tracks line numbers for its error messages. Node's accessors answer a missing or
 * mistyped item with an empty view, null or nullopt rather than an error, so each caller supplies
 * its own fallback. parse_number rejects anything that is not a finite value within
 * kMaxKicadNumber.
 */
#include "kicad/sexpr.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/file_io.h"

#include <fmt/format.h>

namespace pw::kicad {

std::string_view Node::head() const {
  // The head is empty for an atom, for an empty list, and for a list whose first item is itself a
  // list.
  if (!is_list || items.empty() || items.front().is_list) return {};
  return items.front().text;
}

// Only direct items are searched, and the first match in file order wins.
const Node* Node::child(std::string_view name) const {
  for (const Node& n : items)
    if (n.is_list && n.head() == name) return &n;
  return nullptr;
}

std::vector<const Node*> Node::children(std::string_view name) const {
  std::vector<const Node*> found;
  for (const Node& n : items)
    if (n.is_list && n.head() == name) found.push_back(&n);
  return found;
}

std::optional<std::string> Node::text_at(std::size_t i) const {
  if (i >= items.size() || items[i].is_list) return std::nullopt;
  return items[i].text;
}

std::optional<double> Node::number_at(std::size_t i) const {
  if (i >= items.size() || items[i].is_list) return std::nullopt;
  return parse_number(items[i].text);
}

double Node::number_or(std::size_t i, double fallback) const { return number_at(i).value_or(fallback); }

bool Node::has_flag(std::string_view name) const {
  // Starting at 1 skips the head. A quoted "hide" is not a flag. The first match of either form
  // decides: `(hide)` with no value counts as set, and `(hide no)` returns false even if a bare
  // `hide` follows later.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const Node& n = items[i];
    if (!n.is_list && !n.quoted && n.text == name) return true;
    if (n.is_list && n.head() == name) {
      auto value = n.text_at(1);
      return !value || *value == "yes" || *value == "true";
    }
  }
  return false;
}

std::optional<double> parse_number(std::string_view text) {
  // from_chars does not accept a leading '+', so it is stripped first: "+1.5" parses as 1.5. A
  // lone "+" becomes empty and is rejected.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "1.27mm" fails because the parse stops at 'm'.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // With the limit at 1e7, "2e7" gives nullopt, and so does "inf".
  if (!std::isfinite(value) || std::fabs(value) > kMaxKicadNumber) return std::nullopt;
  return value;
}

Status check_kicad_file_size(const std::filesystem::path& file, const InputLimits& limits) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return Error(fmt::format("{}: {}", file.string(), ec.message()));
  if (size > limits.kicad_max_bytes)
    return Error(fmt::format("{} holds {} bytes, over the KiCad file size limit of {} (setting PARTWELL_KICAD_MAX_MB)",
                             file.filename().string(), size, megabytes(limits.kicad_max_bytes)));
  return success();
}

Result<std::string> read_kicad_file(const std::filesystem::path& file) {
  // The limits are read from the environment on every call.
  if (Status within = check_kicad_file_size(file, InputLimits::from_environment()); !within) return within.error();
  return read_file_or_error(file);
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Result<Node> document() {
    skip_space();
    // Text that is empty or holds only whitespace ends here.
    if (pos_ >= s_.size()) return Error("the file is empty");
    if (s_[pos_] != '(') return Error(fmt::format("line {}: the file does not start with '('", line_));
    Node root;
    if (Status st = list(root); !st) return st.error();
    skip_space();
    // Only one top-level list is allowed.
    if (pos_ < s_.size()) return Error(fmt::format("line {}: text after the closing ')'", line_));
    return root;
  }

 private:
  // Iterative over nesting so a hostile file cannot exhaust the stack.
  Status list(Node& root) {
    // Only the items vector of the last entry ever grows. A child is popped before its parent's
    // vector grows again, so the pointers held here stay valid.
    std::vector<Node*> stack;
    root.is_list = true;
    root.line = line_;
    ++pos_;
    stack.push_back(&root);
    while (!stack.empty()) {
      skip_space();
      if (pos_ >= s_.size())
        return Error(fmt::format("line {}: the list opened on line {} is never closed", line_, stack.back()->line));
      char c = s_[pos_];
      Node* top = stack.back();
      if (c == ')') {
        ++pos_;
        stack.pop_back();
      } else if (c == '(') {
        // The check comes before the push, so at most 201 lists are open at once, the root
        // included.
        if (stack.size() > kMaxDepth) return Error(fmt::format("line {}: lists nested too deeply", line_));
        Node& n = top->items.emplace_back();
        n.is_list = true;
        n.line = line_;
        ++pos_;
        stack.push_back(&n);
      } else if (c == '"') {
        Node& n = top->items.emplace_back();
        n.quoted = true;
        n.line = line_;
        // quoted() leaves pos_ just past the closing quote.
        if (Status st = quoted(n.text); !st) return st;
      } else {
        Node& n = top->items.emplace_back();
        n.line = line_;
        std::size_t start = pos_;
        // An atom ends at whitespace, a parenthesis or a quote, so `a"b"` reads as two items. It
        // is never empty, because c is none of those characters.
        while (pos_ < s_.size() && !is_space(s_[pos_]) && s_[pos_] != '(' && s_[pos_] != ')' && s_[pos_] != '"')
          ++pos_;
        n.text.assign(s_.substr(start, pos_ - start));
      }
    }
    return success();
  }

  Status quoted(std::string& out) {
    int start_line = line_;
    ++pos_;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return success();
      if (c == '\n') ++line_;
      if (c == '\\' && pos_ < s_.size()) {
        char e = s_[pos_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          // Any other escaped character is kept as written: `\"` gives `"` and `\\` gives `\`.
          default:
            // An escaped newline still counts towards line_, so later error lines stay right.
            if (e == '\n') ++line_;
            out += e;
        }
        continue;
      }
      out += c;
    }
    // The error names the line where the string opened, not the end of the text.
    return Error(fmt::format("line {}: unterminated string", start_line));
  }

  static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

  void skip_space() {
    while (pos_ < s_.size() && is_space(s_[pos_])) {
      if (s_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }

  static constexpr std::size_t kMaxDepth = 200;
  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

Result<Node> parse_sexpr(std::string_view text) { return Reader(text).document(); }

}  // namespace pw::kicad
