// The whole validation loop on a plain machine: no sibling tool anywhere on
// the search path. A real KiCad symbol and footprint, a STEP body and a
// generated datasheet are imported; the built-in extraction and cross-check
// take the chip to GOLDEN and `gate` passes it. The same chip with two pins
// swapped in its datasheet ends divergent, and `gate` says why.
#include <gtest/gtest.h>

#include <fstream>

#include "support/datasheet_pdfs.h"
#include "support/kicad_corpus.h"
#include "support/sandbox.h"
#include "support/step_fixtures.h"

namespace pw::test {
namespace {

// Builds the datasheet's eight-row pin-function table. With swap_inputs the names of pins 2 and 3
// trade places, so pin 2 reads IN1+ and pin 3 reads IN1−, the disagreement the second test
// expects.
PdfTableBlock lm358_table(bool swap_inputs) {
  PdfTableBlock t;
  t.caption = "Table 5-1. Pin Functions";
  t.x = {54, 110, 160, 210};
  // There are two heading rows: PIN stands over NO. and NAME, and TYPE and DESCRIPTION appear in
  // the first row only.
  t.headings = {{"PIN", "", "TYPE", "DESCRIPTION"}, {"NO.", "NAME", "", ""}};
  // The minus sign is U+2212, not an ASCII hyphen, and the supply rows use U+2014 as their type.
  std::string in_minus = "IN1\u2212", in_plus = "IN1+";
  if (swap_inputs) std::swap(in_minus, in_plus);
  t.rows = {{"1", "OUT1", "O", "Output, channel 1"},  {"2", in_minus, "I", "Input, channel 1"},
            {"3", in_plus, "I", "Input, channel 1"},  {"4", "GND", "\u2014", "Ground or negative supply"},
            {"5", "IN2+", "I", "Noninverting input, channel 2"}, {"6", "IN2\u2212", "I", "Inverting input, channel 2"},
            {"7", "OUT2", "O", "Output, channel 2"},  {"8", "V+", "\u2014", "Positive supply"}};
  return t;
}

// The files of one chip in a download folder, ready for `import`.
fs::path download_chip(const Sandbox& sb, const std::string& mpn, bool swap_inputs) {
  // Every file in the folder is named after the part number given. The symbol and footprint are
  // always the corpus LM2904 and SOIC-8, whatever that number is.
  fs::path dir = sb.root() / ("download-" + mpn);
  fs::create_directories(dir);
  write_datasheet_pdf(dir / (mpn + ".pdf"), datasheet_with_table(lm358_table(swap_inputs)));
  std::ofstream(dir / (mpn + ".kicad_sym")) << corpus_symbol("Amplifier_Operational", "LM2904");
  std::ofstream(dir / (mpn + ".kicad_mod"))
      << corpus_footprint("Package_SO", "SOIC-8_3.9x4.9mm_P1.27mm");
  // The SOIC body, 3.9 × 4.9 × 1.75 mm, over the pads.
  write_step_blocks(dir / (mpn + ".step"), {{-1.95, -2.45, 0.1, 1.95, 2.45, 1.75}});
  return dir;
}

// Unsetting PARTWELL_RENDERER and cutting PATH to the system directories leave both sibling tools
// out of reach. Import must then warn for each, match all eight datasheet pins and reach GOLDEN
// without running an external extract.
TEST(ValidateWithoutSiblingTools, ImportValidatesAndGatePasses) {
  Sandbox sb;
  sb.unset_env("PARTWELL_RENDERER");
  sb.set_env("PATH", "/usr/bin:/bin");

  fs::path good = download_chip(sb, "LM358DR", false);
  auto r = sb.run({"import", good.string(), "--mpn", "LM358DR", "--discovery-source", "manufacturer",
                   "--content-origin", "manufacturer"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("running pinmine extract"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("validate failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("WARN: ruvo-pinmine is not installed — the built-in datasheet pin-table extraction runs in "
                       "its place\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("WARN: ruvo-tally is not installed — the built-in cross-check"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("datasheet 8/8 pins ✓"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OK: LM358DR → GOLDEN (every source agrees)\n"), std::string::npos) << r.out;
  // Each of these four result files must exist in the chip folder after import.
  for (const char* written : {"LM358DR-extraction.result.json", "LM358DR-symbol.extracted.json",
                              "LM358DR-tally.result.json", "LM358DR-validation-status.json"})
    EXPECT_TRUE(fs::exists(sb.chip_dir("LM358DR") / written)) << written;

  // done must list step 7 as validated, and gate must then pass the lone card.
  r = sb.run({"done", "--mpn", "LM358DR"});
  EXPECT_NE(r.out.find("  ✓ 7. Validated\n"), std::string::npos) << r.out;
  r = sb.run({"gate", "--mpn", "LM358DR"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OK: all 1 cards complete."), std::string::npos) << r.out;

  // `validate` again, the way the agent re-runs it: the same verdict.
  r = sb.run({"validate", "LM358DR"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OK: LM358DR → GOLDEN"), std::string::npos) << r.out;
}

// With pins 2 and 3 swapped in the datasheet, import still exits 0 but leaves the chip NEEDS_HUMAN
// with a divergent tally. Gate and validate then both exit 1, giving the same reason.
TEST(ValidateWithoutSiblingTools, SwappedPinsAreDivergentAndGateSaysWhy) {
  Sandbox sb;
  sb.unset_env("PARTWELL_RENDERER");
  sb.set_env("PATH", "/usr/bin:/bin");

  fs::path swapped = download_chip(sb, "LM358DT", true);
  auto r = sb.run({"import", swapped.string(), "--mpn", "LM358DT", "--discovery-source", "manufacturer",
                   "--content-origin", "manufacturer"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The same reason text must appear in import's output, gate's report and validate's error.
  const std::string why = "pins 2 (-) and 3 (+) are swapped against the datasheet (2 IN1+, 3 IN1\u2212)";
  EXPECT_NE(r.out.find("WARN: LM358DT → NEEDS_HUMAN\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    reason: human_review:symbol disagrees with the datasheet: " + why), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    last tally status: divergent\n"), std::string::npos) << r.out;

  r = sb.run({"gate", "--mpn", "LM358DT"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("  LM358DT: missing sources in agreement — validation divergent: datasheet: " + why),
            std::string::npos)
      << r.out;

  // Here the verdict comes on stderr as an error, not as an OK line on stdout.
  r = sb.run({"validate", "LM358DT"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error: validation needs human review: human_review:symbol disagrees with the datasheet: " +
                       why),
            std::string::npos)
      << r.err;
}

// PARTWELL_RENDERER=builtin must win over an installed ruvo-pinmine. The explicit pinmine command
// runs the built-in extraction, ruvo-pinmine receives no calls, and the result file records status
// ok.
TEST(ValidateWithoutSiblingTools, TheSettingForcesTheBuiltInExtraction) {
  Sandbox sb;
  sb.set_env("PARTWELL_RENDERER", "builtin");
  sb.add_standin("ruvo-pinmine");  // installed, but the setting wins
  fs::path good = download_chip(sb, "LM358DR", false);
  // Validation is skipped on import, and the extraction is then asked for directly with the
  // pinmine command.
  auto r = sb.run({"import", good.string(), "--mpn", "LM358DR", "--no-validate", "--discovery-source",
                   "manufacturer", "--content-origin", "manufacturer"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = sb.run({"pinmine", "LM358DR"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OK: the built-in datasheet pin-table extraction runs in place of ruvo-pinmine "
                       "(PARTWELL_RENDERER=builtin)\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(sb.standin_calls("ruvo-pinmine").empty());
  EXPECT_NE(sb.read(sb.chip_dir("LM358DR") / "LM358DR-extraction.result.json").find("\"status\": \"ok\""),
            std::string::npos);
}

}  // namespace
}  // namespace pw::test
