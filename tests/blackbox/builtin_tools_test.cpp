// The hidden `builtin` command: this program answering a sibling tool's own
// command line with the tool's report lines and files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/sandbox.h"

namespace pw::test {
namespace {

using nlohmann::json;

const char* kSymbol = R"((kicad_symbol_lib (version 20211014) (generator test)
  (symbol "AB1" (in_bom yes) (on_board yes)
    (symbol "AB1_1_1" (rectangle (start -5 5) (end 5 -5) (stroke (width 0.25)) (fill (type background)))
      (pin input line (at -7.62 2.54 0) (length 2.54) (name "IN" (effects)) (number "1" (effects)))
      (pin output line (at 7.62 2.54 180) (length 2.54) (name "OUT" (effects)) (number "2" (effects))))))
)";
const char* kFootprint = R"((footprint "AB1" (layer "F.Cu")
  (fp_circle (center -1.6 -0.8) (end -1.5 -0.8) (layer "F.SilkS") (width 0.1) (fill solid))
  (pad "1" smd rect (at -1 0) (size 0.8 0.8) (layers "F.Cu" "F.Mask"))
  (pad "2" smd rect (at 1 0) (size 0.8 0.8) (layers "F.Cu" "F.Mask")))
)";

TEST(BuiltinTools, GlyphcastOnceDrawsTheChipsPicturesAndReportsLikeTheRenderer) {
  Sandbox sb;
  sb.write_chip_file("AB1", "AB1.kicad_sym", kSymbol);
  sb.write_chip_file("AB1", "AB1.kicad_mod", kFootprint);
  auto r = sb.run({"builtin", "ruvo-glyphcast", "once", "AB1"});
  EXPECT_EQ(r.out, "OK: sym → AB1-symbol.svg\nOK: fp → AB1-footprint.svg\nERROR: 3d no STEP file\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(sb.read(sb.chip_dir("AB1") / "AB1-symbol.svg").find(">OUT<"), std::string::npos);
  EXPECT_EQ(sb.read(sb.chip_dir("AB1") / ".thumb-errors.json"), "{\n  \"3d\": \"no STEP file\"\n}\n");

  r = sb.run({"builtin", "ruvo-symbol", "render", "--file", (sb.chip_dir("AB1") / "AB1.kicad_sym").string(), "--out",
              (sb.chip_dir("AB1") / "AB1-symbol.alt.svg").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(sb.chip_dir("AB1") / "AB1-symbol.alt.svg"));
  r = sb.run({"builtin", "ruvo-symbol", "render-pinmine", "--file", "x", "--out", "y"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("no mode 'render-pinmine'"), std::string::npos) << r.err;
}

TEST(BuiltinTools, TallyCheckWritesTheResultFile) {
  Sandbox sb;
  sb.write_chip_file("AB1", "AB1.kicad_sym", kSymbol);
  sb.write_chip_file("AB1", "AB1.kicad_mod", kFootprint);
  auto r = sb.run({"builtin", "ruvo-tally", "check", sb.chip_dir("AB1").string(), "--json-only"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("CHECK: pins 2 ↔ pads 2 ✓  pin-1 ✓  body –"), std::string::npos) << r.out;
  auto result = json::parse(sb.read(sb.chip_dir("AB1") / "AB1-tally.result.json"));
  EXPECT_EQ(result["status"], "golden");
  EXPECT_EQ(result["sources_missing"], json::array({"step"}));

  // Hidden from the command list.
  EXPECT_EQ(sb.run({"--help"}).out.find("builtin"), std::string::npos);
}

}  // namespace
}  // namespace pw::test
