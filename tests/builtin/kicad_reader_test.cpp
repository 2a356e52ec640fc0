// The S-expression reader and the typed KiCad models on small hand-written
// files (the whole Debian library is the corpus test's job).
#include <gtest/gtest.h>

#include "kicad/footprint.h"
#include "kicad/sexpr.h"
#include "kicad/symbol_library.h"
#include "builtin/render/footprint_svg.h"
#include "builtin/render/symbol_svg.h"

namespace pw::test {
namespace {

TEST(Sexpr, MalformedTextNamesTheLine) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"(a\n (b \"c)\n", "line 2: unterminated string"},
      {"(a\n (b c)\n\n", "line 4: the list opened on line 1 is never closed"},
      {"(a) (b)", "text after the closing ')'"},
      {"", "empty"},
      {"junk", "does not start with '('"},
  };
  for (const auto& c : cases) {
    auto r = kicad::parse_sexpr(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message().find(c.message_part), std::string::npos) << r.error().message();
  }
  // Deep nesting is refused, not a stack overflow.
  EXPECT_FALSE(kicad::parse_sexpr(std::string(100000, '(')));
  // The quoted atom carries an escaped quote, which must come back as x"y with the backslash
  // dropped. The bare atom hide is read as a flag, not as a child list.
  auto ok = kicad::parse_sexpr("(a \"x\\\"y\" (b 1.5) hide)");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text_at(1), "x\"y");
  EXPECT_EQ(ok->child("b")->number_at(1), 1.5);
  EXPECT_TRUE(ok->has_flag("hide"));
}

// The header holds a token the model does not know, and unit 1 holds an unknown graphic. Both must
// be skipped without failing the parse.
TEST(SymbolLibrary, UnitsPinsExtendsAndUnknownTokens) {
  const char* text = R"((kicad_symbol_lib (version 20211014) (generator x) (future_thing 1 2)
  (symbol "BASE" (pin_numbers hide) (pin_names (offset 0))
    (symbol "BASE_0_1" (rectangle (start -5 5) (end 5 -5) (stroke (width 0.2)) (fill (type background))))
    (symbol "BASE_1_1" (pin input line (at -7.62 2.54 0) (length 2.54) (name "IN" (effects)) (number "1" (effects)))
                       (pin power_in line (at 0 7.62 270) (length 2.54) hide (name "VCC") (number "8"))
                       (unknown_graphic (pts (xy 0 0))))
    (symbol "BASE_2_1" (pin output line (at 7.62 0 180) (length 2.54) (name "OUT") (number "7")))
    (symbol "BASE_1_2" (pin input line (at -7.62 2.54 0) (length 2.54) (name "IN") (number "1"))))
  (symbol "CHILD" (extends "BASE") (property "Value" "CHILD" (id 1) (at 0 0 0))))
)";
  auto lib = kicad::parse_symbol_library(text);
  ASSERT_TRUE(lib) << lib.error().message();
  ASSERT_EQ(lib->symbols.size(), 2u);
  const auto& base = lib->symbols[0];
  // Only units 1 and 2 are numbered among the sub-symbols, so the count is two. BASE_1_2 repeats
  // unit 1 rather than adding a third.
  EXPECT_EQ(base.unit_count(), 2);
  EXPECT_FALSE(base.show_pin_numbers);
  EXPECT_EQ(base.pin_name_offset, 0);
  auto pins = base.pins();  // the De Morgan body's copy is not counted twice
  ASSERT_EQ(pins.size(), 3u);
  EXPECT_EQ(pins[1]->number, "8");
  EXPECT_TRUE(pins[1]->hidden);
  EXPECT_EQ(pins[1]->electrical_type, "power_in");
  // The VCC pin stands at y 7.62, points at 270 degrees and has length 2.54, so its body end lies
  // at 7.62 − 2.54 = 5.08.
  EXPECT_NEAR(pins[1]->body_end().y, 5.08, 1e-9);
  const auto* child = lib->find("CHILD");
  // CHILD declares no pins of its own and reaches BASE's three through extends, while keeping its
  // own Value property.
  EXPECT_EQ(child->pins().size(), 3u);
  EXPECT_EQ(child->properties.at("Value"), "CHILD");
  auto svg = render::render_symbol_svg(*child);
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find(">IN<"), std::string::npos);
  // The visible IN pin's name appears as element text, but the hidden VCC's name must not.
  EXPECT_EQ(svg->find(">VCC<"), std::string::npos);  // hidden pin

  EXPECT_FALSE(kicad::parse_symbol_library("(footprint \"x\")"));
}

TEST(Footprint, PadShapesDrillsLayersAndOlderForms) {
  const char* text = R"((module "OLD" (layer F.Cu)
  (fp_text reference "REF**" (at 0 -3) (layer F.SilkS) (effects (font (size 1 1))))
  (fp_arc (start 0 0) (end 1 0) (angle 90) (layer F.SilkS) (width 0.12))
  (pad 1 thru_hole rect (at -1.27 0) (size 1.7 1.7) (drill 1) (layers *.Cu *.Mask))
  (pad 2 thru_hole oval (at 1.27 0 90) (size 1.7 1) (drill oval 0.6 1.2 (offset 0.1 0)) (layers *.Cu *.Mask))
  (pad "" np_thru_hole circle (at 0 2) (size 1 1) (drill 1) (layers *.Cu))
  (pad 3 smd trapezoid (at 0 -2) (size 1 1) (rect_delta 0 0.4) (layers B.Cu))
  (pad 4 smd custom (at 3 0) (size 0.5 0.5) (layers F.Cu) (options (anchor circle))
    (primitives (gr_poly (pts (xy 0 0) (xy 2 0) (xy 2 1)) (width 0))))
  (model "x.wrl" (at (xyz 0.1 0 0)) (scale (xyz 1 1 1)) (rotate (xyz 0 0 90)))
))";
  auto fp = kicad::parse_footprint(text);
  ASSERT_TRUE(fp) << fp.error().message();
  ASSERT_EQ(fp->pads.size(), 5u);
  EXPECT_EQ(fp->reference, "REF**");
  EXPECT_TRUE(fp->pads[0].front_copper() && fp->pads[0].back_copper());
  // In drill oval 0.6 1.2, the second size becomes drill_height, and the offset clause after it
  // must not disturb that.
  EXPECT_EQ(fp->pads[1].drill_height, 1.2);
  // Turned 90°, the 1.7 × 1 oval stands 1.7 tall.
  EXPECT_NEAR(fp->pads[1].bounds().height(), 1.7, 1e-6);
  EXPECT_EQ(fp->pads[2].number, "");
  EXPECT_TRUE(fp->pads[3].back_copper() && !fp->pads[3].front_copper());
  // Primitives sit relative to the pad at x 3, so the polygon's corner at x 2 ends the bounds at 3
  // + 2 = 5.
  EXPECT_NEAR(fp->pads[4].bounds().max_x, 5, 1e-6);  // the custom shape reaches past its anchor
  ASSERT_EQ(fp->models.size(), 1u);
  // 0.1 × 25.4 = 2.54 mm.
  EXPECT_NEAR(fp->models[0].offset[0], 2.54, 1e-9);  // inches in the older form
  // In the old arc, start is the centre and end the starting point. Radius 1 from (1,0), turned 90
  // degrees, reaches y 1, and half the 0.12 stroke adds 0.06.
  EXPECT_NEAR(fp->graphics[1].bounds().max_y, 1.06, 0.01);  // the old arc swept a quarter turn

  auto svg = render::render_footprint_svg(*fp);
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("#39e6ff"), std::string::npos);  // pad 1 ring
  EXPECT_NE(svg->find(" mm</text>"), std::string::npos);  // scale bar

  auto broken = kicad::parse_footprint("(footprint \"x\"\n  (pad \"1\" smd rect\n");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message().find("the list opened on line 2 is never closed"), std::string::npos)
      << broken.error().message();
}

}  // namespace
}  // namespace pw::test
