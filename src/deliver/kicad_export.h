// A chip's own KiCad files turned into the items of a user's library: the
// symbol becomes a standalone symbol named after the part (any `extends`
// chain flattened, its units renamed with it) carrying the fields a board's
// BOM needs, and the footprint is renamed and points at the delivered STEP
// model. Pure text work: nothing here touches the disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "kicad/sexpr.h"

namespace pw {

// The name a part gets inside KiCad: the MPN with the characters KiCad does
// not allow in a library item's name (':', '\\', '/', blanks and control
// characters) replaced by '_'.
std::string item_name_for(const std::string& mpn);

// The `(version N)` of a KiCad file's top-level list; 0 when it has none
// (files written before the versioned formats).
long format_version(const kicad::Node& root);

// The symbol of that name directly in the library, when there is one.
const kicad::Node* find_symbol(const kicad::Node& library, const std::string& name);

// The symbol of a chip's library file that stands for the chip: the one
// named `mpn`; else the only symbol that no other symbol extends; else an
// error naming the candidates.
Result<const kicad::Node*> chip_symbol(const kicad::Node& library, const std::string& mpn);

// The symbol as a standalone symbol named `name`: its `extends` chain
// resolved inside `library` (the parent's units and fields, the child's
// fields over them) and every unit renamed "<name>_<unit>_<style>".
Result<kicad::Node> standalone_symbol(const kicad::Node& library, const kicad::Node& symbol, const std::string& name);

// Sets a field's value, adding it (hidden) when the symbol has no such field.
void set_symbol_field(kicad::Node& symbol, const std::string& key, const std::string& value);
// A field's value, when the symbol has it.
std::optional<std::string> symbol_field(const kicad::Node& symbol, const std::string& key);

// The footprint renamed `name`, its 3D model pointing at `model_path`: the
// vendor's entry for the same model keeps its offset, scale and rotation
// (a STEP entry first, else the first entry); the other entries go. Without a
// model path the entries stay as they are.
Result<kicad::Node> delivered_footprint(const kicad::Node& footprint, const std::string& name,
                                 const std::optional<std::string>& model_path);

// The oldest KiCad that reads a file format: the newest file versions a
// KiCad major version reads. Versions above 9 are not known yet (no limit).
struct FormatLimit {
  int major = 0;
  long symbol_version = 0;     // 0: no known limit
  long footprint_version = 0;  // 0: no known limit
};
FormatLimit format_limit(int kicad_major);
// The KiCad major version that wrote a board file of this version (6 for
// anything up to KiCad 6's format), 0 when newer than any known.
int kicad_major_of_board_version(long version);

}  // namespace pw
