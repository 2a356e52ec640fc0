// The built-in cross-check on made-up chips whose STEP models Open CASCADE
// writes: clean bundles pass, planted faults are found and named.
#include "builtin/crosscheck/cross_check.h"

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "support/step_fixtures.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

using crosscheck::AxisState;

// Returns the first axis in c.axes with this name; throwing when none matches makes a renamed or
// absent axis fail the calling test with its name.
const crosscheck::Axis& axis(const crosscheck::CrossCheck& c, const std::string& name) {
  for (const auto& a : c.axes)
    if (a.name == name) return a;
  throw std::runtime_error("no axis " + name);
}

// The defaults describe a clean DFN8 bundle with a STEP model in the default placement; each
// planted case changes one field, and `{}` at a call site takes every default.
struct Chip {
  std::string footprint = dfn_footprint();
  std::string symbol = dfn_symbol("DFN8");
  std::vector<Block> model = dfn_blocks();
  Placement placement;
  bool with_step = true;
};

// Writes <mpn>.kicad_mod and <mpn>.kicad_sym, plus <mpn>.step when with_step is set, into root/mpn
// and returns that folder; a failed write is recorded by EXPECT_TRUE and the test goes on.
fs::path make_chip(const fs::path& root, const std::string& mpn, const Chip& chip) {
  fs::path dir = root / mpn;
  fs::create_directories(dir);
  EXPECT_TRUE(write_file_atomic(dir / (mpn + ".kicad_mod"), chip.footprint));
  EXPECT_TRUE(write_file_atomic(dir / (mpn + ".kicad_sym"), chip.symbol));
  if (chip.with_step) write_step_blocks(dir / (mpn + ".step"), chip.model, chip.placement);
  return dir;
}

// value() with an empty default skips hints that lack action or format without throwing; a match
// also needs a non-empty suggested_sources list.
bool has_refetch_for(const crosscheck::CrossCheck& c, const std::string& format) {
  for (const auto& h : c.hints)
    if (h.value("action", "") == "refetch_library_source" && h.value("format", "") == format &&
        !h["suggested_sources"].empty())
      return true;
  return false;
}

TEST(CrossCheck, CleanChipsAreGoldenAndTheVerdictLineSaysWhy) {
  TempDir tmp;
  auto dfn = crosscheck::cross_check_chip(make_chip(tmp.path(), "DFN8", {}));
  EXPECT_EQ(dfn.status, "golden") << dfn.summary;
  // The verdict text comes from the default fixture's counts: nine symbol pins against eight pads
  // plus the EP.
  EXPECT_EQ(axis(dfn, "pins_pads").verdict, "pins 9 ↔ pads 8+EP");
  EXPECT_EQ(axis(dfn, "pin1").state, AxisState::Agree);
  EXPECT_EQ(axis(dfn, "body").state, AxisState::Agree) << axis(dfn, "body").detail;
  EXPECT_EQ(crosscheck::check_verdict_line(dfn), "CHECK: pins 9 ↔ pads 8+EP ✓  pin-1 ✓  body 3×4 mm over pads ✓");

  // Aggregate initialisation fills footprint, symbol and model in that order; placement stays
  // default and with_step stays true.
  Chip conn{connector_footprint(), connector_symbol("CONN5"), connector_blocks()};
  auto c = crosscheck::cross_check_chip(make_chip(tmp.path(), "CONN5", conn));
  EXPECT_EQ(c.status, "golden") << c.summary;
  // facts holds what the body axis measured; the connector model must be read as standing on z.
  EXPECT_EQ(axis(c, "body").facts["up_axis"], "z");

  // The result file has the tally shape the validation loop reads.
  auto json = crosscheck::tally_result_json(dfn);
  // Only the presence of each key is checked here, not its value.
  for (const char* key : {"schema_version", "status", "exit_code", "mpn", "summary", "sources_compared",
                          "sources_missing", "axes", "hints", "variants"})
    EXPECT_TRUE(json.contains(key)) << key;
  // The comparison is ordered: symbol, then footprint, then STEP.
  EXPECT_EQ(json["sources_compared"], OrderedJson({"kicad_sym", "kicad_mod", "step"}));
}

TEST(CrossCheck, PlantedFaultsAreDivergentWithTheRightHint) {
  TempDir tmp;
  struct Case {
    std::string name;
    Chip chip;
    std::string axis;
    std::string hint_format;
    std::string detail_part;
  };
  std::vector<Case> cases;
  {
    Chip c;
    // The eighth pad name is replaced by "-", so pin 8 finds no pad and the footprint is the file
    // blamed.
    c.footprint = dfn_footprint({"1", "2", "3", "4", "5", "6", "7", "-", "9"});
    cases.push_back({"missing pad", c, "pins_pads", "kicad_mod", "no pad for pin 8"});
  }
  {
    Chip c;
    // Pads 1 and 4 trade names, so the pad the symbol calls pin 1 sits where pad 4 belongs.
    c.footprint = dfn_footprint({"4", "2", "3", "1", "5", "6", "7", "8", "9"});
    cases.push_back({"swapped pin 1", c, "pin1", "kicad_mod", "next to pad 4"});
  }
  {
    Chip c;
    // A 90 degree turn about z keeps the body's size but not its orientation over the pads.
    c.placement.rotate_z_degrees = 90;
    cases.push_back({"rotated body", c, "body", "step", "turned 90°"});
  }
  {
    Chip c;
    // Shifting the body by 5 along x carries it outside the footprint's courtyard.
    c.placement.offset_x = 5;
    cases.push_back({"offset body", c, "body", "step", "courtyard"});
  }
  {
    Chip c;
    // Doubling the scale also lands outside the courtyard, through size rather than position.
    c.placement.scale = 2;
    cases.push_back({"body twice the size", c, "body", "step", "courtyard"});
  }
  {
    Chip c;
    // A 90 degree turn about x leaves the model's up axis something other than z.
    c.placement.rotate_x_degrees = 90;
    cases.push_back({"model standing on its y axis", c, "body", "step", "not z"});
  }
  {
    Chip c;
    // The shortened symbol leaves pad 8 without a pin, so here the hint must point at the symbol
    // file, not the footprint.
    c.symbol = dfn_symbol("DFN8", 7);
    cases.push_back({"symbol short of pins", c, "pins_pads", "kicad_sym", "no pin for pad 8"});
  }
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The index, taken from the element's address in the vector, gives each case its own folder F0
    // to F6 under one TempDir, so no case reads another's files.
    std::string mpn = "F" + std::to_string(&k - cases.data());
    auto c = crosscheck::cross_check_chip(make_chip(tmp.path(), mpn, k.chip));
    EXPECT_EQ(c.status, "divergent");
    EXPECT_EQ(c.exit_code, 1);
    EXPECT_EQ(axis(c, k.axis).state, AxisState::Diverge);
    EXPECT_NE(axis(c, k.axis).detail.find(k.detail_part), std::string::npos) << axis(c, k.axis).detail;
    // The refetch hint must name the format of the file this case tampered with.
    EXPECT_TRUE(has_refetch_for(c, k.hint_format));
    EXPECT_NE(crosscheck::check_verdict_line(c).find("✗"), std::string::npos);
  }
}

TEST(CrossCheck, SuggestedSourcesSkipTheOriginOfTheSuspectFile) {
  TempDir tmp;
  Chip chip;
  chip.placement.offset_x = 5;
  fs::path dir = make_chip(tmp.path(), "OFF", chip);
  // The provenance file says OFF.step came from snapmagic, so the STEP refetch hint must start
  // with manufacturer and leave snapmagic out.
  ASSERT_TRUE(write_file_atomic(dir / "OFF-file-provenance.json",
                                R"({"OFF.step": {"content_origin": "snapmagic", "discovery_source": "snapmagic"}})"));
  auto c = crosscheck::cross_check_chip(dir);
  for (const auto& h : c.hints)
    if (h.value("format", "") == "step" && h.value("action", "") == "refetch_library_source") {
      EXPECT_EQ(h["suggested_sources"].front(), "manufacturer");
      for (const auto& s : h["suggested_sources"]) EXPECT_NE(s, "snapmagic");
    }
}

TEST(CrossCheck, VariantsAndMissingFiles) {
  TempDir tmp;
  // A copy that differs only in graphics is a variant; one with other pins is a fault.
  fs::path dir = make_chip(tmp.path(), "VAR", {});
  // This copy has the same nine pins but other graphics; the middle segment of its file name is
  // what gets reported as the variant kind.
  ASSERT_TRUE(write_file_atomic(dir / "VAR.snapmagic.kicad_sym", dfn_symbol("VAR", 9, true)));
  // An identical copy of the main footprint is not listed, which is why exactly one variant is
  // expected.
  ASSERT_TRUE(write_file_atomic(dir / "VAR.same.kicad_mod", dfn_footprint()));
  auto c = crosscheck::cross_check_chip(dir);
  EXPECT_EQ(c.status, "golden_with_variants") << c.summary;
  ASSERT_EQ(c.variants.size(), 1u);
  EXPECT_EQ(c.variants[0]["kind"], "snapmagic");

  // A six-pin copy added to the same folder makes the whole chip divergent through the variants
  // axis, even with the graphics-only copy still present.
  ASSERT_TRUE(write_file_atomic(dir / "VAR.lcsc.kicad_sym", dfn_symbol("VAR", 6)));
  c = crosscheck::cross_check_chip(dir);
  EXPECT_EQ(c.status, "divergent");
  EXPECT_EQ(axis(c, "variants").state, AxisState::Diverge);

  // No STEP: the body goes unchecked and the chip can still be golden.
  Chip flat;
  // With no STEP file the body axis stays Unchecked, and step is the only missing source.
  flat.with_step = false;
  c = crosscheck::cross_check_chip(make_chip(tmp.path(), "FLAT", flat));
  EXPECT_EQ(c.status, "golden");
  EXPECT_EQ(axis(c, "body").state, AxisState::Unchecked);
  EXPECT_EQ(c.sources_missing, std::vector<std::string>{"step"});

  // Nothing to compare, or a broken file.
  fs::create_directories(tmp.path() / "EMPTY");
  // A folder holding no source files at all cannot be compared.
  EXPECT_EQ(crosscheck::cross_check_chip(tmp.path() / "EMPTY").status, "unrecoverable");
  // The bundle starts from the STEP-less chip; its footprint is then overwritten with an
  // s-expression whose lists never close.
  fs::path broken = make_chip(tmp.path(), "BROKEN", flat);
  ASSERT_TRUE(write_file_atomic(broken / "BROKEN.kicad_mod", "(footprint \"x\"\n  (pad \"1\" smd rect\n"));
  c = crosscheck::cross_check_chip(broken);
  EXPECT_EQ(c.status, "divergent");
  bool parse_hint = false;
  // parse_hint is reassigned on each source_parse_failed hint, so the result reflects the format
  // of the last such hint.
  for (const auto& h : c.hints)
    if (h.value("action", "") == "source_parse_failed") parse_hint = h.value("format", "") == "kicad_mod";
  EXPECT_TRUE(parse_hint);
}

}  // namespace
}  // namespace pw::test
