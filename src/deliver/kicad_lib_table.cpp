/*
 * Reads and extends KiCad library tables. parse_lib_table parses the whole table but keeps only
 * each lib entry's name, type, uri and disabled flag. with_lib_table_entry splices an entry, as
 * built by lib_table_entry, into the original text just before the table's final ')' instead of
 * writing the table anew. new_lib_table produces a table from nothing.
 */
#include "deliver/kicad_lib_table.h"

#include <fmt/format.h>

#include "kicad/sexpr.h"
#include "kicad/sexpr_text.h"

namespace pw {

const char* lib_table_file_name(LibTableKind kind) {
  return kind == LibTableKind::Symbols ? "sym-lib-table" : "fp-lib-table";
}

const char* lib_table_head(LibTableKind kind) {
  return kind == LibTableKind::Symbols ? "sym_lib_table" : "fp_lib_table";
}

Result<std::vector<LibTableEntry>> parse_lib_table(std::string_view text, LibTableKind kind) {
  auto root = kicad::parse_sexpr(text);
  if (!root) return root.error();
  if (root->head() != lib_table_head(kind))
    return Error(fmt::format("not a {} (it starts with '{}')", lib_table_file_name(kind), root->head()));
  std::vector<LibTableEntry> entries;
  for (const kicad::Node* lib : root->children("lib")) {
    LibTableEntry entry;
    // A missing key, or one with no value, gives an empty string, so an entry without a uri can
    // still be compared.
    auto value = [&](const char* key) {
      const kicad::Node* n = lib->child(key);
      return n ? n->text_at(1).value_or("") : std::string();
    };
    entry.name = value("name");
    entry.type = value("type");
    entry.uri = value("uri");
    entry.disabled = lib->child("disabled") != nullptr;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string lib_table_entry(const std::string& name, const std::string& uri, const std::string& description) {
  // Every value goes through quoted_atom, so a name or path with blanks or quotes stays one atom.
  return fmt::format("(lib (name {})(type \"KiCad\")(uri {})(options \"\")(descr {}))", kicad::quoted_atom(name),
                     kicad::quoted_atom(uri), kicad::quoted_atom(description));
}

std::string with_lib_table_entry(std::string_view text, const std::string& entry) {
  // The last ')' in the text is taken as the table's closing one; when there is none, the entry
  // goes at the very end.
  std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) close = text.size();
  // The indentation of the last entry's line, else two spaces.
  std::string indent = "  ";
  // Searching back from `close` finds the last "(lib". Its leading blanks are copied only when
  // nothing but spaces and tabs stand before it on its line: "  (lib" gives two spaces, while
  // "(sym_lib_table (lib" keeps the default.
  std::size_t last_lib = text.rfind("(lib", close);
  if (last_lib != std::string_view::npos) {
    std::size_t line_start = text.rfind('\n', last_lib);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::string_view before = text.substr(line_start, last_lib - line_start);
    if (before.find_first_not_of(" \t") == std::string_view::npos) indent = std::string(before);
  }
  // Searching from close - 1 skips the ')' itself; the ')' stands alone on its line when the slice
  // from the line start up to it holds only blanks.
  std::size_t line_start = text.rfind('\n', close == 0 ? 0 : close - 1);
  line_start = line_start == std::string_view::npos ? std::string_view::npos : line_start + 1;
  std::string out;
  out.reserve(text.size() + entry.size() + indent.size() + 2);
  if (line_start != std::string_view::npos &&
      text.substr(line_start, close - line_start).find_first_not_of(" \t\r") == std::string_view::npos) {
    // The closing ')' stands on a line of its own: the entry goes on the line before it.
    out.append(text.substr(0, line_start));
    out += indent + entry + "\n";
    out.append(text.substr(line_start));
  } else {
    // Otherwise a line break is put before the ')': "(fp_lib_table)" becomes "(fp_lib_table\n
    // <entry>\n)".
    out.append(text.substr(0, close));
    out += "\n" + indent + entry + "\n";
    out.append(text.substr(close));
  }
  return out;
}

std::string new_lib_table(LibTableKind kind, const std::string& entry) {
  return fmt::format("({}\n  {}\n)\n", lib_table_head(kind), entry);
}

}  // namespace pw
