// Writing S-expression text and finding the top-level items of a large file
// without building its tree. Delivery rewrites a chip's symbol and footprint
// and places them into a user's library file, whose other items must stay
// exactly as they were.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "kicad/sexpr.h"

namespace pw::kicad {

// A string as a quoted atom, with the escapes the reader undoes.
std::string quoted_atom(std::string_view text);

// The node as text. A list that fits in 100 columns stays on one line;
// a longer one puts each list it holds on its own line, indented two spaces
// deeper than its parent (`indent` is the node's own depth).
std::string write_sexpr(const Node& node, int indent = 0);

// One item directly inside the top-level list.
struct OutlineItem {
  std::size_t begin = 0, end = 0;  // byte range, end past the closing ')'
  bool is_list = false;
  std::string head;  // "symbol" for `(symbol "NAME" …)`
  std::string name;  // the first item after the head when it is an atom
};

struct Outline {
  std::string head;    // the top-level list's head ("kicad_symbol_lib")
  std::size_t close = 0;  // offset of the top-level list's closing ')'
  std::vector<OutlineItem> items;
};

// Finds the top-level items in one pass, following the reader's rules for
// atoms, strings and escapes. Fails where the reader would on unbalanced
// lists or an unterminated string.
Result<Outline> outline_sexpr(std::string_view text);

}  // namespace pw::kicad
