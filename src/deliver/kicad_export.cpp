/*
 * Turns a chip's parsed KiCad symbol library and footprint into the nodes that go into a user's
 * library, working only on kicad::Node trees. chip_symbol picks the symbol that stands for the
 * part. standalone_symbol then walks that symbol's extends chain inside the same library and
 * builds one self-contained symbol under the item name, and set_symbol_field adds or overwrites
 * fields on the result. delivered_footprint renames a footprint and leaves a single model entry
 * pointing at the delivered model. format_version, format_limit and kicad_major_of_board_version
 * compare a file's version number with the newest each KiCad major release reads.
 */
#include "deliver/kicad_export.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "core/text.h"

namespace pw {

using kicad::Node;

namespace {

// Builds a leaf node; `quoted` marks text that must be written in double quotes, as item names and
// field values are.
Node atom(std::string text, bool quoted = false) {
  Node n;
  n.text = std::move(text);
  n.quoted = quoted;
  return n;
}

// Builds a list node holding the given items in order, the first serving as the list's head.
Node list(std::initializer_list<Node> items) {
  Node n;
  n.is_list = true;
  n.items = items;
  return n;
}

// `(offset (xyz 0 0 0))` and its kin.
Node xyz(const char* head, const char* value) {
  // The same value is repeated on all three axes, so xyz("scale", "1") gives (scale (xyz 1 1 1)).
  return list({atom(head), list({atom("xyz"), atom(value), atom(value), atom(value)})});
}

// The name is the second item, after the head; a node without one yields the empty string.
std::string name_of(const Node& n) { return n.text_at(1).value_or(""); }

// Empty for a symbol without an (extends …) child, which is what ends the chain walk in
// standalone_symbol.
std::string extends_of(const Node& symbol) {
  const Node* ext = symbol.child("extends");
  return ext ? ext->text_at(1).value_or("") : "";
}

// "<anything>_<unit>_<style>" → "_<unit>_<style>".
std::optional<std::string> unit_suffix(const std::string& name) {
  // Both parts must be non-empty runs of ASCII digits. For "LM358_1_1" the last '_' is at 7 and
  // the one before it at 5; unit "1" and style "1" pass, and "_1_1" is returned. "LM358_A_1" and
  // "_1" give nothing.
  auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  auto last = name.rfind('_');
  // Refusing last == 0 keeps last - 1 from wrapping around when the name's only '_' is its first
  // character.
  if (last == std::string::npos || last == 0) return std::nullopt;
  auto before = name.rfind('_', last - 1);
  if (before == std::string::npos) return std::nullopt;
  std::string_view unit(name.data() + before + 1, last - before - 1), style(name.data() + last + 1);
  if (!digits(unit) || !digits(style)) return std::nullopt;
  return name.substr(before);
}

bool is_property(const Node& n) { return n.is_list && n.head() == "property"; }
bool is_unit(const Node& n) { return n.is_list && n.head() == "symbol"; }

// Counts only a dot in the final path component: "lib/Part.STEP" gives ".step", while
// "my.dir/part" gives the empty string.
std::string lower_extension(const std::string& path) {
  auto dot = path.rfind('.');
  auto slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return ascii_lower(path.substr(dot));
}

}  // namespace

// Replaces character for character, so the length is kept and bytes above 0x7f pass through. MPNs
// that differ only in these characters collide, e.g. "AB/C" and "AB:C" both become "AB_C".
std::string item_name_for(const std::string& mpn) {
  std::string name = mpn;
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c == ':' || c == '\\' || c == '/' || u <= 0x20 || u == 0x7f) c = '_';
  }
  return name;
}

// Searches only direct children of the library, and the first match wins; units nested inside a
// symbol are never looked at.
const Node* find_symbol(const Node& library, const std::string& name) {
  for (const Node* s : library.children("symbol"))
    if (name_of(*s) == name) return s;
  return nullptr;
}

long format_version(const Node& root) {
  const Node* version = root.child("version");
  if (!version) return 0;
  // A date (20211014): above what the geometry reader takes as a number.
  auto text = version->text_at(1);
  if (!text) return 0;
  long v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  // Only a number that fills the whole atom and is positive counts; "2021x" or "-1" give 0, the
  // same as no version at all.
  return ec == std::errc() && end == text->data() + text->size() && v > 0 ? v : 0;
}

// Fallback traced: with symbols A and B, where B extends A and neither is named after the MPN, A
// is a parent and is dropped, which leaves B as the single candidate.
Result<const Node*> chip_symbol(const Node& library, const std::string& mpn) {
  auto symbols = library.children("symbol");
  if (symbols.empty()) return Error("the symbol file holds no symbol");
  if (const Node* named = find_symbol(library, mpn)) return named;
  std::set<std::string> parents;
  for (const Node* s : symbols)
    if (auto parent = extends_of(*s); !parent.empty()) parents.insert(parent);
  std::vector<const Node*> candidates;
  for (const Node* s : symbols)
    if (!parents.count(name_of(*s))) candidates.push_back(s);
  if (candidates.size() == 1) return candidates.front();
  std::vector<std::string> names;
  // When every symbol is some other symbol's parent, as in a loop, there are no candidates, and
  // all symbols are listed in the error instead.
  for (const Node* s : candidates.empty() ? symbols : candidates) names.push_back(fmt::format("\"{}\"", name_of(*s)));
  return Error(fmt::format("the symbol file holds {} symbols that could stand for {} ({}) and none is named {}; keep "
                           "only this chip's symbol in it, or name it {}",
                           names.size(), mpn, join(names, ", "), mpn, mpn));
}

Result<Node> standalone_symbol(const Node& library, const Node& symbol, const std::string& name) {
  // The chain from the symbol up to the one that draws the body.
  std::vector<const Node*> chain{&symbol};
  // `seen` starts with the symbol's own name, so a chain that leads back to it is reported as a
  // loop rather than walked forever.
  std::set<std::string> seen{name_of(symbol)};
  while (true) {
    std::string parent = extends_of(*chain.back());
    if (parent.empty()) break;
    const Node* found = find_symbol(library, parent);
    if (!found)
      return Error(fmt::format("symbol \"{}\" extends \"{}\", which is not in the file", name_of(*chain.back()), parent));
    if (!seen.insert(parent).second)
      return Error(fmt::format("symbol \"{}\" extends itself through \"{}\"", name_of(symbol), parent));
    chain.push_back(found);
  }
  const Node& base = *chain.back();

  // Settings (pin names, in_bom, …) and fields: the base's, each derived
  // level's over them.
  std::vector<Node> settings, fields;
  // Overwrites the first entry that `same` matches, keeping its position, else appends; because
  // the levels are visited base first, each derived level overrides what it inherits.
  auto merge = [](std::vector<Node>& into, const Node& item, auto same) {
    auto it = std::find_if(into.begin(), into.end(), [&](const Node& n) { return same(n, item); });
    if (it != into.end()) *it = item;
    else into.push_back(item);
  };
  // Reverse iteration visits the base first and the requested symbol last, so the child's values
  // win.
  for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
    // Items 0 and 1 are the head and the name. Units and the extends link are skipped at every
    // level, because units are taken from the base alone further down.
    for (std::size_t i = 2; i < (*level)->items.size(); ++i) {
      const Node& item = (*level)->items[i];
      if (!item.is_list || is_unit(item) || item.head() == "extends") continue;
      if (is_property(item))
        merge(fields, item, [](const Node& a, const Node& b) { return a.text_at(1) == b.text_at(1); });
      else
        merge(settings, item, [](const Node& a, const Node& b) { return a.head() == b.head(); });
    }
  }

  // Numbered fields (KiCad 6 and 7) are numbered afresh: the four KiCad
  // requires keep theirs, the others follow, so no two share a number.
  if (std::any_of(fields.begin(), fields.end(), [](const Node& f) { return f.child("id") != nullptr; })) {
    // The ids follow this order, so Reference gets 0 and Datasheet 3, and any other field gets 4,
    // 5, … in the order it sits in `fields`.
    const std::vector<std::string> mandatory{"Reference", "Value", "Footprint", "Datasheet"};
    long next = static_cast<long>(mandatory.size());
    for (Node& field : fields) {
      auto at = std::find(mandatory.begin(), mandatory.end(), field.text_at(1).value_or(""));
      long id = at != mandatory.end() ? static_cast<long>(at - mandatory.begin()) : next++;
      for (Node& item : field.items)
        if (item.is_list && item.head() == "id") item.items = {atom("id"), atom(std::to_string(id))};
    }
  }

  // The order is head, quoted name, settings, fields, then units; set_symbol_field relies on
  // fields coming before units when it looks for the last field.
  Node out;
  out.is_list = true;
  out.items.push_back(atom("symbol"));
  out.items.push_back(atom(name, true));
  for (auto& s : settings) out.items.push_back(std::move(s));
  for (auto& f : fields) out.items.push_back(std::move(f));
  // Every unit of the base is renamed after the new name while keeping its suffix: for name "X", a
  // unit "Base_1_1" becomes "X_1_1". A unit without such a suffix fails the whole symbol.
  for (const Node* unit : base.children("symbol")) {
    auto suffix = unit_suffix(name_of(*unit));
    if (!suffix)
      return Error(fmt::format("unit \"{}\" of symbol \"{}\" is not named <symbol>_<unit>_<style>", name_of(*unit),
                               name_of(base)));
    Node renamed = *unit;
    renamed.items[1] = atom(name + *suffix, true);
    out.items.push_back(std::move(renamed));
  }
  return out;
}

// A field present without a value gives an empty string rather than nullopt, so an empty field can
// be told from an absent one.
std::optional<std::string> symbol_field(const Node& symbol, const std::string& key) {
  for (const Node* p : symbol.children("property"))
    if (p->text_at(1) == key) return p->text_at(2).value_or("");
  return std::nullopt;
}

void set_symbol_field(Node& symbol, const std::string& key, const std::string& value) {
  // Scans once. A field with the same key is updated in place and returns early; otherwise the
  // highest id seen decides the number of the new field.
  bool numbered = false;
  long next_id = 0;
  for (Node& item : symbol.items) {
    if (!is_property(item)) continue;
    if (item.text_at(1) == key) {
      if (item.items.size() > 2) item.items[2] = atom(value, true);
      else item.items.push_back(atom(value, true));
      return;
    }
    // Files of KiCad 6 and 7 number their fields; a new one takes the next number.
    if (const Node* id = item.child("id")) {
      numbered = true;
      // Fields with ids 0 to 3 lead to next_id 4.
      next_id = std::max(next_id, static_cast<long>(id->number_or(1, 0)) + 1);
    }
  }
  Node field = list({atom("property"), atom(key, true), atom(value, true)});
  if (numbered) field.items.push_back(list({atom("id"), atom(std::to_string(next_id))}));
  // The added field sits at the origin with 1.27 text and is marked hide, so it does not show on
  // the drawing.
  field.items.push_back(list({atom("at"), atom("0"), atom("0"), atom("0")}));
  field.items.push_back(
      list({atom("effects"), list({atom("font"), list({atom("size"), atom("1.27"), atom("1.27")})}), atom("hide")}));
  // After the last field, before the units.
  auto last_field = std::find_if(symbol.items.rbegin(), symbol.items.rend(), is_property);
  auto at = last_field == symbol.items.rend() ? symbol.items.end() : last_field.base();
  if (last_field == symbol.items.rend())
    at = std::find_if(symbol.items.begin(), symbol.items.end(), is_unit);
  symbol.items.insert(at, std::move(field));
}

Result<Node> delivered_footprint(const Node& footprint, const std::string& name,
                                 const std::optional<std::string>& model_path) {
  // Either head, "footprint" or "module", is accepted.
  if (footprint.head() != "footprint" && footprint.head() != "module")
    return Error(fmt::format("not a footprint (starts with '{}')", footprint.head()));
  // Item 1 must be an atom, since it is the one replaced by the new name.
  if (footprint.items.size() < 2 || footprint.items[1].is_list) return Error("the footprint has no name");
  Node out = footprint;
  out.items[1] = atom(name, true);
  if (!model_path) return out;

  const Node* vendor = nullptr;
  // A .step or .stp entry ends the search; otherwise the first entry of any kind is kept. E.g.
  // [.wrl, .step] picks the .step entry, and [.wrl, .igs] picks the .wrl.
  for (const Node* m : footprint.children("model")) {
    std::string ext = lower_extension(m->text_at(1).value_or(""));
    if (ext == ".step" || ext == ".stp") {
      vendor = m;
      break;
    }
    if (!vendor) vendor = m;
  }
  // Without a vendor entry a neutral one is made: zero offset and rotation, unit scale.
  Node model = vendor ? *vendor
                      : list({atom("model"), atom(""), xyz("offset", "0"), xyz("scale", "1"), xyz("rotate", "0")});
  // Guards a bare (model) list, so that index 1 exists before the path is set.
  if (model.items.size() < 2) model.items.resize(2);
  model.items[1] = atom(*model_path, true);
  // Every vendor entry goes; the delivered one takes the first one's place.
  auto first = std::find_if(out.items.begin(), out.items.end(), [](const Node& n) { return n.is_list && n.head() == "model"; });
  // Nothing before the first model entry is erased, so `at` still points at the right slot after
  // the erase; with no entry at all the model is appended.
  std::size_t at = first == out.items.end() ? out.items.size() : static_cast<std::size_t>(first - out.items.begin());
  out.items.erase(std::remove_if(out.items.begin(), out.items.end(),
                                 [](const Node& n) { return n.is_list && n.head() == "model"; }),
                  out.items.end());
  out.items.insert(out.items.begin() + static_cast<std::ptrdiff_t>(std::min(at, out.items.size())), std::move(model));
  return out;
}

// Any other major, older or newer, gets zero limits, which callers read as no limit.
FormatLimit format_limit(int kicad_major) {
  // The newest symbol-library and board/footprint versions each release reads.
  switch (kicad_major) {
    case 6: return {6, 20211014, 20211014};
    case 7: return {7, 20220914, 20221018};
    case 8: return {8, 20231120, 20240108};
    case 9: return {9, 20241209, 20241229};
    default: return {kicad_major, 0, 0};
  }
}

// Returns the first major whose footprint limit is at least `version`, so 0 and any older version
// map to 6; anything past the KiCad 9 limit gives 0.
int kicad_major_of_board_version(long version) {
  for (int major = 6; major <= 9; ++major)
    if (version <= format_limit(major).footprint_version) return major;
  return 0;
}

}  // namespace pw
