/*
 * Extracts quoted "ruvo-partwell …" command lines from Markdown, plain program text and C++
 * sources, and splits each one into argument words. The three entry points differ only in where
 * they look: fenced and inline code for Markdown, command positions and backticks for plain text,
 * and every decoded string literal for C++. commands_in_cpp passes each literal through
 * commands_in_text. Every finding goes through add_command, which keeps it only when command_words
 * accepts it, and is tagged "name:line".
 */
#include "support/quoted_commands.h"

#include <cctype>
#include <regex>

namespace pw::test {

namespace {

constexpr std::string_view kProgram = "ruvo-partwell";

bool is_space(char c) { return c == ' ' || c == '\t'; }
// Word characters include '-' and '_', so a placeholder glued to "pin-" or "gate_" counts as
// glued.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// A quote opens only at the start of a word, so an apostrophe in prose
// ("don't") does not swallow the rest of the line.
bool opens_quote(std::string_view s, std::size_t i) {
  // '=' also opens a quote, so --name="a b" keeps its quoted value together.
  return (s[i] == '\'' || s[i] == '"') && (i == 0 || is_space(s[i - 1]) || s[i - 1] == '=');
}

// The end of a quote opened at `i`; npos when it never closes.
std::size_t quote_end(std::string_view s, std::size_t i) {
  const char q = s[i];
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    // Only double quotes honour backslash escapes, as in a shell; a single-quoted span ends at the
    // next single quote.
    if (q == '"' && s[j] == '\\' && j + 1 < s.size()) {
      ++j;
      continue;
    }
    if (s[j] == q) return j;
  }
  return std::string_view::npos;
}

// An unquoted command line runs until the prose around it resumes.
std::string cut_unquoted(std::string_view s) {
  // Stops: a double blank, a comment, a parenthesis, an em dash, the words "then" or "to", a
  // newline or a closing backtick. For example "ruvo-partwell serve then open it" gives
  // "ruvo-partwell serve".
  static const std::string_view stops[] = {"  ", " #", " (", " —", " then ", " to ", "\n", "`"};
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    // Stops inside a closed quote are skipped by jumping to its end; an unclosed quote is scanned
    // like plain text.
    if (opens_quote(s, i)) {
      const std::size_t end = quote_end(s, i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    bool stop = false;
    for (auto st : stops)
      if (s.substr(i, st.size()) == st) stop = true;
    if (stop) break;
  }
  std::string out(s.substr(0, i));
  // Trailing sentence punctuation is dropped, so "run ruvo-partwell serve." quotes "ruvo-partwell
  // serve".
  while (!out.empty() && (out.back() == '.' || out.back() == ',' || out.back() == ';' || out.back() == ':' ||
                          is_space(out.back())))
    out.pop_back();
  return out;
}

bool starts_with_program(std::string_view s) {
  // The name must be followed by a space, a tab or the end, so "ruvo-partwell-x" is not a match.
  return s.substr(0, kProgram.size()) == kProgram && (s.size() == kProgram.size() || is_space(s[kProgram.size()]));
}

void add_command(std::vector<QuotedCommand>& out, const std::string& where, std::string text) {
  QuotedCommand c{where, std::move(text), {}};
  c.args = command_words(c.text);
  // Lines that command_words rejects, such as a bare program name or a computed command, are never
  // reported.
  if (!c.args.empty()) out.push_back(std::move(c));
}

std::size_t line_of(std::string_view text, std::size_t pos) {
  // Lines are numbered from 1 by counting newlines before pos.
  std::size_t line = 1;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return line;
}

std::string at(const std::string& name, std::size_t line) { return name + ":" + std::to_string(line); }

// Backtick spans of one line (or one text): [start, end) of each content.
std::vector<std::pair<std::size_t, std::size_t>> backtick_spans(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '`') continue;
    const std::size_t end = s.find('`', i + 1);
    // An unmatched last backtick opens no span; spans never nest, and each records the content
    // between the backticks.
    if (end == std::string_view::npos) break;
    spans.emplace_back(i + 1, end);
    i = end;
  }
  return spans;
}

// fmt placeholders: one standing alone is a word ("{}"), one glued to a word
// adds an optional suffix and is dropped ("gate{}" → "gate").
std::string mark_placeholders(const std::string& s) {
  // Matches "{}", "{0}", "{:>4}" and "{1:x}". With "gate{}" the placeholder is glued and removed,
  // while "pin {} of" and "{0}" both become a standalone "{}".
  static const std::regex placeholder(R"(\{[0-9]*(:[^{}]*)?\})");
  std::string out;
  std::size_t last = 0;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder); it != std::sregex_iterator(); ++it) {
    const auto pos = static_cast<std::size_t>(it->position());
    const auto end = pos + static_cast<std::size_t>(it->length());
    const bool glued = (pos > 0 && is_word_char(s[pos - 1])) || (end < s.size() && is_word_char(s[end]));
    out += s.substr(last, pos - last);
    out += glued ? "" : "{}";
    last = end;
  }
  out += s.substr(last);
  return out;
}

}  // namespace

std::vector<std::string> command_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    // A placeholder ("<search URL>", "<who made it>") is one word, blanks and all.
    if (line[i] == '<') {
      const std::size_t close = line.find('>', i);
      if (close != std::string_view::npos) {
        // After '>' the word runs to the next blank, so "<plan>]" stays one word; trailing ']' is
        // then stripped, giving "<plan>". A '<' with no '>' later is read as an ordinary word.
        std::size_t end = close + 1;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
        std::string word(line.substr(i, end - i));
        while (word.back() == ']') word.pop_back();
        words.push_back(std::move(word));
        i = end;
        continue;
      }
    }
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
      const char c = line[i];
      // Quote characters are removed and their contents appended, so a"b c"d becomes "ab cd". A
      // quoted word is kept even if empty, and its brackets and ellipsis are left alone.
      if (c == '\'' || c == '"') {
        quoted = true;
        for (++i; i < line.size() && line[i] != c; ++i) {
          if (c == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
          word += line[i];
        }
        ++i;
        continue;
      }
      word += c;
      ++i;
    }
    if (!quoted) {
      // Optional parts ("[--name <plan>]") are shown as if given; "..." only
      // says that more may follow.
      while (!word.empty() && word.front() == '[') word.erase(0, 1);
      while (!word.empty() && word.back() == ']') word.pop_back();
      for (std::string_view ellipsis : {"...", "…"})
        if (word.size() >= ellipsis.size() && word.compare(word.size() - ellipsis.size(), ellipsis.size(),
                                                           ellipsis) == 0)
          word.erase(word.size() - ellipsis.size());
      if (word.empty()) continue;
    }
    words.push_back(std::move(word));
  }
  if (words.empty() || words.front() != kProgram) return {};
  words.erase(words.begin());
  // For example "ruvo-partwell fetch {} [--force]" yields fetch, X and --force; any remaining "{}"
  // argument becomes the concrete word "X".
  if (words.empty() || words.front() == "{}") return {};  // the command itself is filled in at run time
  for (auto& w : words)
    if (w == "{}") w = "X";
  return words;
}

std::vector<QuotedCommand> commands_in_text(std::string_view text, const std::string& where, bool starts_as_command) {
  std::vector<QuotedCommand> out;
  const auto spans = backtick_spans(text);
  // All backtick spans are reported first, then the unquoted occurrences, so the output is not in
  // text order.
  for (const auto& [start, end] : spans) {
    std::string_view content = text.substr(start, end - start);
    if (starts_with_program(content)) add_command(out, at(where, line_of(text, start)), std::string(content));
  }
  for (std::size_t pos = text.find(kProgram); pos != std::string_view::npos; pos = text.find(kProgram, pos + 1)) {
    bool in_span = false;
    for (const auto& [start, end] : spans)
      if (pos >= start && pos < end) in_span = true;
    // Occurrences inside a span were already handled above, and one glued to more characters is
    // not the program name.
    if (in_span || !starts_with_program(text.substr(pos))) continue;
    // The search starts at pos - 1 so a newline right before pos is found; when pos is 0 the text
    // start counts as the line start.
    const std::size_t line_start = text.rfind('\n', pos == 0 ? 0 : pos - 1);
    const std::size_t from = (line_start == std::string_view::npos || pos == 0) ? 0 : line_start + 1;
    const std::string_view before = text.substr(from, pos - from);
    // Indented means only blanks or tabs precede the name on its line; an occurrence at column 0
    // is not indented.
    const bool indented = !before.empty() && before.find_first_not_of(" \t") == std::string_view::npos;
    const bool after_colon = pos >= 2 && text.substr(pos - 2, 2) == ": ";
    if ((pos == 0 && starts_as_command) || indented || after_colon)
      add_command(out, at(where, line_of(text, pos)), cut_unquoted(text.substr(pos)));
  }
  return out;
}

// Walks the text line by line. A line starting with ``` or ~~~ (after indentation) toggles fenced
// mode, whichever marker opened the block; inside a fence, whole lines are candidates, and outside
// it, backtick spans on the current line.
std::vector<QuotedCommand> commands_in_markdown(std::string_view text, const std::string& name) {
  std::vector<QuotedCommand> out;
  bool fenced = false;
  std::size_t line_no = 0;
  std::size_t pos = 0;
  // The <= bound lets an empty last line be visited; the loop ends through the break once nl
  // reaches the end.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    ++line_no;
    const std::size_t first = line.find_first_not_of(" \t");
    const std::string_view body = first == std::string_view::npos ? std::string_view{} : line.substr(first);
    if (body.substr(0, 3) == "```" || body.substr(0, 3) == "~~~") {
      fenced = !fenced;
    } else if (fenced) {
      std::string_view cmd = body.substr(0, 2) == "$ " ? body.substr(2) : body;
      if (starts_with_program(cmd)) {
        std::string joined(cmd);
        // A shell line continued with a backslash.
        while (!joined.empty() && joined.back() == '\\' && nl < text.size()) {
          joined.pop_back();
          pos = nl + 1;
          nl = text.find('\n', pos);
          if (nl == std::string_view::npos) nl = text.size();
          joined += text.substr(pos, nl - pos);
          ++line_no;
        }
        // A trailing "# comment", outside quotes.
        std::size_t cut = joined.size();
        for (std::size_t i = 0; i < joined.size(); ++i) {
          if (opens_quote(joined, i)) {
            const std::size_t end = quote_end(joined, i);
            if (end != std::string::npos) i = end;
            continue;
          }
          // A '#' counts as a comment only after a blank, so "--color#1" keeps its '#'; quoted
          // spans are jumped over first.
          if (joined[i] == '#' && i > 0 && is_space(joined[i - 1])) {
            cut = i;
            break;
          }
        }
        add_command(out, at(name, line_no), joined.substr(0, cut));
      }
    } else {
      // Inline code is matched per line, so a backtick span that crosses a newline is not found.
      for (const auto& [start, end] : backtick_spans(line)) {
        std::string_view content = line.substr(start, end - start);
        if (starts_with_program(content)) add_command(out, at(name, line_no), std::string(content));
      }
    }
    if (nl >= text.size()) break;
    pos = nl + 1;
  }
  return out;
}

// Scans the source once and skips comments and character literals, so quotes in them do not open
// strings. Each string literal, joined with adjacent ones, is decoded, its placeholders are
// marked, and it is scanned as program text.
std::vector<QuotedCommand> commands_in_cpp(std::string_view src, const std::string& name) {
  std::vector<QuotedCommand> out;
  std::size_t i = 0;
  // Reads one string literal starting at i (at its opening quote or prefix);
  // returns false when there is none.
  auto read_literal = [&](std::size_t& p, std::string& value) -> bool {
    std::size_t q = p;
    while (q < src.size() && (src[q] == 'u' || src[q] == 'U' || src[q] == 'L' || src[q] == '8')) ++q;
    const bool raw = q < src.size() && src[q] == 'R';
    if (raw) ++q;
    if (q >= src.size() || src[q] != '"') return false;
    if (raw) {
      const std::size_t open = src.find('(', q);
      if (open == std::string_view::npos) return false;
      // The closing delimiter is ')' plus the delimiter between '"' and '(' plus '"'; for R"x(a)x"
      // the value is "a".
      const std::string close = ")" + std::string(src.substr(q + 1, open - q - 1)) + "\"";
      const std::size_t end = src.find(close, open);
      if (end == std::string_view::npos) return false;
      value += src.substr(open + 1, end - open - 1);
      p = end + close.size();
      return true;
    }
    for (++q; q < src.size() && src[q] != '"'; ++q) {
      if (src[q] != '\\') {
        value += src[q];
        continue;
      }
      const char e = ++q < src.size() ? src[q] : '\\';
      switch (e) {
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '0': value += '\0'; break;
        default: value += e;
      }
    }
    p = q + 1;
    return true;
  };
  auto skip_space_and_comments = [&](std::size_t p) {
    while (p < src.size()) {
      if (std::isspace(static_cast<unsigned char>(src[p]))) {
        ++p;
      } else if (src.substr(p, 2) == "//") {
        // p is left at the newline itself, and the loop's whitespace branch steps over it.
        p = src.find('\n', p);
        if (p == std::string_view::npos) return src.size();
      } else if (src.substr(p, 2) == "/*") {
        p = src.find("*/", p);
        if (p == std::string_view::npos) return src.size();
        p += 2;
      } else {
        break;
      }
    }
    return p;
  };

  while (i < src.size()) {
    const char c = src[i];
    if (src.substr(i, 2) == "//" || src.substr(i, 2) == "/*") {
      i = skip_space_and_comments(i);
      continue;
    }
    // An apostrophe right after a letter or digit, as in the digit separator of 1'000, does not
    // start a character literal.
    if (c == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(src[i - 1])))) {
      // A character literal ('"' must not open a string).
      for (++i; i < src.size() && src[i] != '\''; ++i)
        if (src[i] == '\\') ++i;
      ++i;
      continue;
    }
    // A prefix letter counts only at the start of a word; if no literal follows (as in an
    // identifier like "Result"), read_literal fails and the scan moves on by one character.
    const bool prefix_start = (c == 'R' || c == 'u' || c == 'U' || c == 'L') && !(i > 0 && is_word_char(src[i - 1]));
    if (c == '"' || prefix_start) {
      std::size_t p = i;
      std::string value;
      if (!read_literal(p, value)) {
        ++i;
        continue;
      }
      const std::size_t start = i;
      // Adjacent literals are one string.
      for (std::size_t next = skip_space_and_comments(p); next < src.size(); next = skip_space_and_comments(p)) {
        std::size_t q = next;
        if (!read_literal(q, value)) break;
        p = q;
      }
      // Is this the first argument of `.hint(`?
      std::size_t b = start;
      while (b > 0 && std::isspace(static_cast<unsigned char>(src[b - 1]))) --b;
      // Blanks between "(" and the literal are allowed, so .hint( "…") still counts.
      const bool hint_arg = b >= 6 && src.substr(b - 6, 6) == ".hint(";
      auto found = commands_in_text(mark_placeholders(value), at(name, line_of(src, start)), hint_arg);
      for (auto& f : found) {
        // Lines inside a multi-line literal are reported at the literal's line.
        f.where = at(name, line_of(src, start));
        out.push_back(std::move(f));
      }
      i = p;
      continue;
    }
    ++i;
  }
  return out;
}

}  // namespace pw::test
