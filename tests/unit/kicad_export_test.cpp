// The text work of delivery into a KiCad library: the outline of a large
// file, the S-expression writer, the library tables, the standalone symbol
// and the delivered footprint. Fixtures come from Debian's KiCad libraries
// where a real file shows the case best.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/text.h"
#include "deliver/kicad_export.h"
#include "deliver/kicad_library_delivery.h"
#include "deliver/kicad_lib_table.h"
#include "kicad/sexpr.h"
#include "kicad/sexpr_text.h"
#include "kicad/footprint.h"
#include "kicad/symbol_library.h"

namespace pw::test {
namespace {

using kicad::Node;

// Real library file installed with KiCad; the outline, round-trip and standalone-symbol tests read
// it, and the standalone test expects it to hold LM358 as a symbol derived from LM2904.
const std::filesystem::path kOpamps = "/usr/share/kicad/symbols/Amplifier_Operational.kicad_sym";
const std::filesystem::path kSoic8 =
    "/usr/share/kicad/footprints/Package_SO.pretty/SOIC-8_3.9x4.9mm_P1.27mm.kicad_mod";

// A parse failure is recorded without stopping the test, and an empty Node is returned, so the
// comparisons that follow fail instead of dereferencing an error.
Node parsed(std::string_view text) {
  auto node = kicad::parse_sexpr(text);
  EXPECT_TRUE(node) << (node ? "" : node.error().message());
  return node ? *node : Node{};
}

// Two trees alike in structure and text (positions aside).
bool same_tree(const Node& a, const Node& b) {
  // Only is_list, text and child count are compared before recursing; any position data a Node
  // carries is ignored, so reformatted text still counts as the same tree.
  if (a.is_list != b.is_list || a.text != b.text || a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!same_tree(a.items[i], b.items[i])) return false;
  return true;
}

// Collects the name (second item) of each nested symbol list, which is how units appear; a unit
// without a name gives an empty string rather than being skipped.
std::vector<std::string> unit_names(const Node& symbol) {
  std::vector<std::string> names;
  for (const Node* unit : symbol.children("symbol")) names.push_back(unit->text_at(1).value_or(""));
  return names;
}

TEST(SexprText, OutlineFindsTheTopLevelItemsTheReaderFinds) {
  auto text = read_file(kOpamps);
  ASSERT_TRUE(text);
  auto outline = kicad::outline_sexpr(*text);
  ASSERT_TRUE(outline) << outline.error().message();
  Node root = parsed(*text);
  EXPECT_EQ(outline->head, "kicad_symbol_lib");
  // close is the byte offset of the top-level list's closing parenthesis, not one past it.
  EXPECT_EQ((*text)[outline->close], ')');
  // The parsed root's first item is its head token, which the outline holds separately; that is
  // why outline item i matches root item i + 1.
  ASSERT_EQ(outline->items.size(), root.items.size() - 1);
  for (std::size_t i = 0; i < outline->items.size(); ++i) {
    const auto& item = outline->items[i];
    const Node& node = root.items[i + 1];
    ASSERT_EQ(item.head, std::string(node.head()));
    // Only symbol items are expected to carry a name, so the name is checked for them alone.
    if (node.head() == "symbol") {
      EXPECT_EQ(item.name, node.text_at(1).value_or(""));
    }
    // Each span is the whole item: it reads back as the same tree.
    EXPECT_TRUE(same_tree(parsed(std::string_view(*text).substr(item.begin, item.end - item.begin)), node)) << i;
  }

  // Strings holding parentheses, escapes and blank lines do not fool it.
  auto tricky = kicad::outline_sexpr("(lib\n  (symbol \"a)(\\\"b\" (x \")\"))\n  bare\n  (symbol c)\n)");
  // The first symbol's quoted name holds ")(", an escaped quote, and a nested string holding ")";
  // none of these may end the item early.
  ASSERT_TRUE(tricky);
  ASSERT_EQ(tricky->items.size(), 3u);
  // The name comes back unescaped: the backslash before the quote is gone.
  EXPECT_EQ(tricky->items[0].name, "a)(\"b");
  // A bare atom between lists counts as an item of its own, with is_list false.
  EXPECT_EQ(tricky->items[1].head, "bare");
  EXPECT_FALSE(tricky->items[1].is_list);
  EXPECT_EQ(tricky->items[2].name, "c");
  // Refused in turn: an unterminated string, an unclosed list, a second top-level list after the
  // first, empty input, and a bare atom with no list.
  for (const char* bad : {"(lib (symbol \"x)", "(lib (symbol x)", "(lib) (more)", "", "lib"})
    EXPECT_FALSE(kicad::outline_sexpr(bad)) << bad;
}

TEST(SexprText, WrittenTextReadsBackAsTheSameTree) {
  for (const auto& file : {kOpamps, kSoic8}) {
    auto text = read_file(file);
    ASSERT_TRUE(text);
    Node root = parsed(*text);
    std::string written = kicad::write_sexpr(root);
    EXPECT_TRUE(same_tree(parsed(written), root)) << file;
  }
  Node odd = parsed("(a \"with space\" \"q\\\"uote\" \"back\\\\slash\" \"new\\nline\" \"\" plain)");
  EXPECT_TRUE(same_tree(parsed(kicad::write_sexpr(odd)), odd));
  // A short list of atoms is written back exactly, on one line and with single spaces.
  EXPECT_EQ(kicad::write_sexpr(parsed("(at 1 2 0)")), "(at 1 2 0)");
}

// Two entries, the second with spaces in its uri and a disabled flag; the text ends in ")\n" on
// its own line, which the cases below cut at different points.
const std::string kTable =
    "(sym_lib_table\n"
    "  (lib (name \"4xxx\")(type \"KiCad\")(uri \"${KICAD6_SYMBOL_DIR}/4xxx.kicad_sym\")(options \"\")(descr \"4xxx "
    "series symbols\"))\n"
    "  (lib (name \"Mine\")(type \"KiCad\")(uri \"/home/u/my libs/Mine.kicad_sym\")(options \"\")(descr \"\")(disabled))\n"
    ")\n";

TEST(LibTable, AnEntryIsAddedAndEveryOtherByteStays) {
  const std::string e = lib_table_entry("Ruvo", "/home/u/.local/share/ruvo-partwell/kicad/Ruvo.kicad_sym", "d");
  // For kTable, ")\n" is two bytes; cutting them leaves the text up to the newline after the last
  // entry.
  const std::string body = kTable.substr(0, kTable.size() - 2);  // up to the closing ")\n"
  const std::string tabbed = replace_all(kTable, "\n  (lib", "\n\t(lib");
  // A version line before the entries must not be taken for an entry or change where the new one
  // goes.
  const std::string versioned = replace_all(kTable, "(sym_lib_table\n", "(sym_lib_table\n  (version 7)\n");
  struct Case {
    const char* name;
    std::string text, expected;
  };
  // In each case the entry goes in just before the final parenthesis, with the indentation the
  // existing entries use; a text without a trailing newline still ends without one, while one
  // whose closing parenthesis was on the last entry's line gains a newline before the new entry.
  const std::vector<Case> cases = {
      {"closing line", kTable, body + "  " + e + "\n)\n"},
      {"closing on the last entry's line", kTable.substr(0, kTable.size() - 3) + ")",
       kTable.substr(0, kTable.size() - 3) + "\n  " + e + "\n)"},
      {"tab indented, no newline at the end", tabbed.substr(0, tabbed.size() - 1),
       tabbed.substr(0, tabbed.size() - 2) + "\t" + e + "\n)"},
      {"newer table with a version", versioned, versioned.substr(0, versioned.size() - 2) + "  " + e + "\n)\n"},
      {"empty", "(sym_lib_table\n)\n", "(sym_lib_table\n  " + e + "\n)\n"},
  };
  for (const auto& c : cases) {
    std::string added = with_lib_table_entry(c.text, e);
    EXPECT_EQ(added, c.expected) << c.name;
    // Each result must still parse as a symbol table, with the added entry last and its path
    // intact.
    auto entries = parse_lib_table(added, LibTableKind::Symbols);
    ASSERT_TRUE(entries) << c.name;
    EXPECT_EQ(entries->back().name, "Ruvo") << c.name;
    EXPECT_EQ(entries->back().uri, "/home/u/.local/share/ruvo-partwell/kicad/Ruvo.kicad_sym");
  }
  auto parsed_table = parse_lib_table(kTable, LibTableKind::Symbols);
  ASSERT_TRUE(parsed_table);
  EXPECT_EQ((*parsed_table)[1].uri, "/home/u/my libs/Mine.kicad_sym");
  EXPECT_TRUE((*parsed_table)[1].disabled);
  // The table's head is sym_lib_table, so asking for a footprint table fails, as does an unclosed
  // table.
  EXPECT_FALSE(parse_lib_table(kTable, LibTableKind::Footprints));
  EXPECT_FALSE(parse_lib_table("(sym_lib_table (lib (name \"x\")", LibTableKind::Symbols));
  // A table made from scratch for footprints parses back as that kind.
  EXPECT_TRUE(parse_lib_table(new_lib_table(LibTableKind::Footprints, e), LibTableKind::Footprints));
}

TEST(KicadExport, TheChipsSymbolIsNamedOrTheOnlyOneNotExtended) {
  Node lib = parsed(
      "(kicad_symbol_lib (symbol \"BASE\" (symbol \"BASE_1_1\")) (symbol \"CHILD\" (extends \"BASE\")) "
      "(symbol \"X1\"))");
  // A symbol whose name equals the requested one is chosen directly.
  auto named = chip_symbol(lib, "X1");
  ASSERT_TRUE(named);
  EXPECT_EQ((*named)->text_at(1), "X1");
  // Two candidates (CHILD, X1); BASE only supports CHILD.
  auto ambiguous = chip_symbol(lib, "OTHER");
  ASSERT_FALSE(ambiguous);
  EXPECT_NE(ambiguous.error().message().find("\"CHILD\", \"X1\""), std::string::npos) << ambiguous.error().message();
  EXPECT_EQ(ambiguous.error().message().find("BASE"), std::string::npos);
  // BASE is extended by CHILD, so CHILD is the one candidate and wins without a name match.
  auto derived = chip_symbol(parsed("(kicad_symbol_lib (symbol \"BASE\") (symbol \"CHILD\" (extends \"BASE\")))"), "Q");
  ASSERT_TRUE(derived);
  EXPECT_EQ((*derived)->text_at(1), "CHILD");
  // A library with no symbols gives an error.
  EXPECT_FALSE(chip_symbol(parsed("(kicad_symbol_lib (version 1))"), "Q"));
}

TEST(KicadExport, ADerivedSymbolBecomesAStandaloneSymbolNamedAfterThePart) {
  auto text = read_file(kOpamps);
  ASSERT_TRUE(text);
  Node lib = parsed(*text);
  const Node* lm358 = find_symbol(lib, "LM358");
  ASSERT_TRUE(lm358);
  auto symbol = standalone_symbol(lib, *lm358, "LM358DR");
  ASSERT_TRUE(symbol) << symbol.error().message();
  EXPECT_EQ(symbol->text_at(1), "LM358DR");
  // The result is flattened: it carries no extends clause.
  EXPECT_EQ(symbol->child("extends"), nullptr);
  // Units are renamed to the new symbol name; the parent's three units keep their numbering
  // suffixes.
  EXPECT_EQ(unit_names(*symbol), (std::vector<std::string>{"LM358DR_1_1", "LM358DR_2_1", "LM358DR_3_1"}));
  // The child's fields over the parent's; the parent's settings kept.
  EXPECT_EQ(symbol_field(*symbol, "Value"), "LM358");
  // Datasheet is not set on LM358 itself, so this value shows a parent field carried over where
  // the child has none.
  EXPECT_EQ(symbol_field(*symbol, "Datasheet"), "http://www.ti.com/lit/ds/symlink/lm2904-n.pdf");
  ASSERT_NE(symbol->child("pin_names"), nullptr);
  // Settings such as pin_names come from the parent body.
  EXPECT_EQ(symbol->child("pin_names")->child("offset")->text_at(1), "0.127");

  // The typed reader sees the parent's body and pins under the new name.
  std::string library_text = "(kicad_symbol_lib (version 20211014)\n  " + kicad::write_sexpr(*symbol, 1) + "\n)";
  auto read = kicad::parse_symbol_library(library_text);
  ASSERT_TRUE(read);
  auto original = kicad::parse_symbol_library(*text);
  ASSERT_TRUE(original);
  // The flattened symbol has as many pins as the parent it was derived from.
  EXPECT_EQ(read->symbols.front().pins().size(), original->find("LM2904")->pins().size());
  EXPECT_EQ(read->symbols.front().unit_count(), 3);

  // Two symbols extending each other must end in an error, not endless recursion.
  Node loop = parsed("(kicad_symbol_lib (symbol \"A\" (extends \"B\")) (symbol \"B\" (extends \"A\")))");
  EXPECT_FALSE(standalone_symbol(loop, *find_symbol(loop, "A"), "X"));
  Node orphan = parsed("(kicad_symbol_lib (symbol \"A\" (extends \"GONE\")))");
  // A parent that is not in the library gives an error naming it.
  auto missing = standalone_symbol(orphan, *find_symbol(orphan, "A"), "X");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("GONE"), std::string::npos);
}

TEST(KicadExport, FieldsAreSetOrAddedHiddenWithTheNextNumber) {
  Node numbered = parsed(
      "(symbol \"X\" (property \"Reference\" \"U\" (id 0)) (property \"Footprint\" \"\" (id 2)) (symbol \"X_1_1\"))");
  // An existing field keeps its place and only its value changes.
  set_symbol_field(numbered, "Footprint", "Ruvo:X");
  set_symbol_field(numbered, "MPN", "X");
  EXPECT_EQ(symbol_field(numbered, "Footprint"), "Ruvo:X");
  const Node* mpn = numbered.children("property").back();
  EXPECT_EQ(mpn->text_at(1), "MPN");
  // The added field's id is one above the highest existing id: 2 + 1 = 3.
  EXPECT_EQ(mpn->child("id")->text_at(1), "3");
  EXPECT_TRUE(mpn->child("effects")->has_flag("hide"));
  // New properties are inserted ahead of the unit sub-symbols, not appended after them.
  EXPECT_EQ(numbered.items.back().head(), "symbol");  // fields stay before the units

  // When no existing property has an id, the added one gets none either.
  Node plain = parsed("(symbol \"X\" (property \"Reference\" \"U\") (symbol \"X_1_1\"))");
  set_symbol_field(plain, "Manufacturer", "Texas Instruments");
  EXPECT_EQ(plain.children("property").back()->child("id"), nullptr);
}

TEST(KicadExport, TheFootprintPointsAtTheDeliveredModelWithTheVendorsPlacement) {
  struct Case {
    const char* name;
    std::string models;
    std::vector<std::string> kept;  // offset, scale, rotate of the delivered entry
  };
  // kept holds the third xyz value of offset, scale and rotate; a STEP entry (.STP in any case)
  // wins over a .wrl, a lone display model lends its placement, and with no model the defaults 0,
  // 1, 0 are used.
  const std::vector<Case> cases = {
      {"STEP entry preferred over the display model",
       "(model \"${KICAD6_3DMODEL_DIR}/x.wrl\" (offset (xyz 1 1 1)) (scale (xyz 1 1 1)) (rotate (xyz 0 0 0)))"
       "(model \"C:/Users/vendor/x.STP\" (offset (xyz 0 0 0.5)) (scale (xyz 1 1 1)) (rotate (xyz -90 0 180)))",
       {"0.5", "1", "180"}},
      {"only a display model: its placement is the model's",
       "(model \"${KICAD6_3DMODEL_DIR}/x.wrl\" (offset (xyz 0 0 0.2)) (scale (xyz 2 2 2)) (rotate (xyz 0 0 90)))",
       {"0.2", "2", "90"}},
      {"no model at all", "", {"0", "1", "0"}},
  };
  for (const auto& c : cases) {
    Node fp = parsed("(footprint \"SOIC-8\" (layer \"F.Cu\") (pad \"1\" smd rect (at 0 0) (size 1 1) (layers "
                     "\"F.Cu\")) " +
                     c.models + ")");
    auto out = delivered_footprint(fp, "LM358DR", "/lib/Ruvo.3dshapes/LM358DR.step");
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->text_at(1), "LM358DR");
    auto models = out->children("model");
    // Every original model entry is replaced by a single one pointing at the delivered path.
    ASSERT_EQ(models.size(), 1u) << c.name;
    EXPECT_EQ(models[0]->text_at(1), "/lib/Ruvo.3dshapes/LM358DR.step");
    EXPECT_EQ(models[0]->child("offset")->child("xyz")->text_at(3), c.kept[0]) << c.name;
    EXPECT_EQ(models[0]->child("scale")->child("xyz")->text_at(3), c.kept[1]) << c.name;
    EXPECT_EQ(models[0]->child("rotate")->child("xyz")->text_at(3), c.kept[2]) << c.name;
    EXPECT_EQ(out->children("pad").size(), 1u);
  }
  // Without a model to deliver, the vendor's entries stay.
  Node fp = parsed("(module OLD (model a.wrl) (model b.step))");
  // With no delivered model, the vendor's model entries are left as they were, while the old
  // module head is still accepted.
  auto untouched = delivered_footprint(fp, "NEW", std::nullopt);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->children("model").size(), 2u);
  // A root that is not a footprint is refused.
  EXPECT_FALSE(delivered_footprint(parsed("(kicad_pcb (version 1))"), "X", std::nullopt));
}

TEST(KicadExport, NamesAndFormatVersions) {
  EXPECT_EQ(item_name_for("ABM8-16.000MHZ-B2-T"), "ABM8-16.000MHZ-B2-T");
  // Colons, spaces and backslashes each become an underscore; dots and dashes stay.
  EXPECT_EQ(item_name_for("AB:C D\\E"), "AB_C_D_E");
  EXPECT_EQ(format_version(parsed("(kicad_symbol_lib (version 20211014) (generator x))")), 20211014);
  // A file with no version list reports 0.
  EXPECT_EQ(format_version(parsed("(module X (layer F.Cu))")), 0);
  EXPECT_EQ(kicad_major_of_board_version(20211014), 6);
  EXPECT_EQ(kicad_major_of_board_version(20221018), 7);
  EXPECT_EQ(kicad_major_of_board_version(20240108), 8);
  // A date-like version newer than any known release maps to major 0.
  EXPECT_EQ(kicad_major_of_board_version(29990101), 0);
  EXPECT_EQ(format_limit(6).symbol_version, 20211014);
  // An unknown major version has no symbol format limit, shown as 0.
  EXPECT_EQ(format_limit(12).symbol_version, 0);
}

TEST(KicadLibrary, SymbolsAreReplacedInPlaceOrAddedAndTheRestStays) {
  const std::string library =
      "(kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)\n"
      "  (symbol \"A\" (in_bom yes)\n    (property \"Value\" \"A\")\n  )\n"
      "  (symbol \"B\" (property \"Value\" \"old B\"))\n"
      "  (symbol \"C\")\n"
      ")\n";
  std::size_t count = 0;
  // B is replaced where it stood and D, not in the file, is appended before the closing
  // parenthesis; count receives the symbols in the result, A, B, C and D, so 4.
  auto merged = merged_symbol_library(
      library, {{"B", "  (symbol \"B\" (property \"Value\" \"new B\"))"}, {"D", "  (symbol \"D\")"}}, 20211014, &count);
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(*merged,
            "(kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)\n"
            "  (symbol \"A\" (in_bom yes)\n    (property \"Value\" \"A\")\n  )\n"
            "  (symbol \"B\" (property \"Value\" \"new B\"))\n"
            "  (symbol \"C\")\n"
            "  (symbol \"D\")\n"
            ")\n");
  // A newer symbol raises the file's version; nothing else changes.
  auto raised = merged_symbol_library(library, {{"C", "  (symbol \"C\")"}}, 20220914);
  ASSERT_TRUE(raised);
  EXPECT_EQ(*raised, replace_all(library, "(version 20211014)", "(version 20220914)"));
  // From empty text a new library is made, with version 20211014 when 0 is passed and with its own
  // generator.
  auto fresh = merged_symbol_library("", {{"A", "  (symbol \"A\")"}}, 0, &count);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, "(kicad_symbol_lib (version 20211014) (generator ruvo-partwell)\n  (symbol \"A\")\n)\n");
  EXPECT_EQ(count, 1u);
  // Unclosed text and a file that is not a symbol library are refused rather than merged into.
  EXPECT_FALSE(merged_symbol_library("(kicad_symbol_lib (symbol \"A\"", {{"A", "(symbol \"A\")"}}, 0));
  EXPECT_FALSE(merged_symbol_library("(sym_lib_table)", {{"A", "(symbol \"A\")"}}, 0));
}

}  // namespace
}  // namespace pw::test
