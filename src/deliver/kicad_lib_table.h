// KiCad's library tables (`sym-lib-table`, `fp-lib-table`): reading their
// entries, and adding one entry while every other byte of the file stays as
// it was — the user's table lists every library KiCad shows them, and a
// table rewritten from a model would lose whatever the model did not know.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pw {

enum class LibTableKind { Symbols, Footprints };

// "sym-lib-table" / "fp-lib-table": the file name, and the list's head
// ("sym_lib_table" / "fp_lib_table").
const char* lib_table_file_name(LibTableKind kind);
const char* lib_table_head(LibTableKind kind);

struct LibTableEntry {
  std::string name;
  std::string type;
  std::string uri;
  bool disabled = false;
};

// The entries of a table's text; an error when it is not a table of `kind`.
Result<std::vector<LibTableEntry>> parse_lib_table(std::string_view text, LibTableKind kind);

// One entry as KiCad writes it: (lib (name "…")(type "KiCad")(uri "…")(options "")(descr "…")).
std::string lib_table_entry(const std::string& name, const std::string& uri, const std::string& description);

// The table's text with `entry` added as its last line, indented like the
// entries before it; every other byte unchanged. `text` must parse.
std::string with_lib_table_entry(std::string_view text, const std::string& entry);

// A new table holding only `entry`.
std::string new_lib_table(LibTableKind kind, const std::string& entry);

}  // namespace pw
