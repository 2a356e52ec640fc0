// The sibling-tool command lines and the BOM attributes of a library build.
#include "tools/sibling_tools.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "tools/bom_flags.h"

namespace pw::test {
namespace {

using tools::Argv;

// Each builder's argument vector must equal the expected one exactly, order included, so moving a
// flag inside a builder fails here even where the tool itself would accept it.
TEST(SiblingTools, ArgumentVectors) {
  // Directory-taking builders pass this path through as its plain string, e.g. "/lib/ABC".
  const fs::path dir = "/lib/ABC";
  struct Case {
    Argv built;
    Argv expected;
  };
  // Every expected vector is program name, subcommand, then options. The extract variants add
  // their extra option after the shared "--force --json-only". footprint_placement builds its file
  // path from the directory and the name: "/lib/ABC" and "ABC" give
  // "/lib/ABC/ABC-footprint.extracted.json". refetch places the part name last, after "--".
  const std::vector<Case> cases = {
      {tools::pinmine_extract(dir), {"ruvo-pinmine", "extract", "/lib/ABC", "--force", "--json-only"}},
      {tools::pinmine_extract_with_pdf(dir, "/lib/ABC/ABC.pdf"),
       {"ruvo-pinmine", "extract", "/lib/ABC", "--force", "--json-only", "--pdf", "/lib/ABC/ABC.pdf"}},
      {tools::pinmine_extract_with_model(dir, "big"),
       {"ruvo-pinmine", "extract", "/lib/ABC", "--force", "--json-only", "--model", "big"}},
      {tools::tally_check(dir), {"ruvo-tally", "check", "/lib/ABC", "--json-only"}},
      {tools::parts_search("ABC"), {"ruvo-parts-search", "search", "ABC"}},
      {tools::symbol_render("/lib/ABC/ABC.kicad_sym", "/t/s.svg"),
       {"ruvo-symbol", "render", "--file", "/lib/ABC/ABC.kicad_sym", "--out", "/t/s.svg"}},
      {tools::symbol_render_pinmine("/lib/ABC/ABC-symbol.extracted.json", "/t/s.svg"),
       {"ruvo-symbol", "render-pinmine", "--file", "/lib/ABC/ABC-symbol.extracted.json", "--out", "/t/s.svg"}},
      {tools::footprint_render("/lib/ABC/ABC.kicad_mod", "/t/f.svg"),
       {"ruvo-footprint", "render", "--file", "/lib/ABC/ABC.kicad_mod", "--out", "/t/f.svg"}},
      {tools::footprint_render_pinmine("/lib/ABC/ABC-footprint.extracted.json", "/t/f.svg"),
       {"ruvo-footprint", "render-pinmine", "--file", "/lib/ABC/ABC-footprint.extracted.json", "--out", "/t/f.svg"}},
      {tools::footprint_placement(dir, "ABC"),
       {"ruvo-footprint", "placement", "--write", "--file", "/lib/ABC/ABC-footprint.extracted.json"}},
      {tools::glyphcast_once("ABC"), {"ruvo-glyphcast", "once", "ABC"}},
      {tools::glyphcast_rerender_outline("ABC"), {"ruvo-glyphcast", "rerender", "ABC", "--kind", "outline"}},
      {tools::sfconvert("/lib/ABC/ABC.SchLib", dir, "ABC"),
       {"ruvo-sfconvert", "convert", "/lib/ABC/ABC.SchLib", "--out-dir", "/lib/ABC", "--name", "ABC"}},
      {tools::viewer_serve("ruvo-lbr", 8784), {"ruvo-lbr", "serve", "--port", "8784"}},
      {tools::step_view(8857, "/lib/ABC/ABC.step"),
       {"ruvo-step", "view", "--no-open", "--port", "8857", "/lib/ABC/ABC.step"}},
      {tools::pdf_viewer_serve(8985), {"node", "/home/ruvo/project/ruvo-pdf-viewer/server.mjs", "--port", "8985"}},
      {tools::workspace_tab_open("http://127.0.0.1:8786/"),
       {"ruvo-cli", "workspace", "tab-open", "--url", "http://127.0.0.1:8786/", "--title", "ruvo-partwell"}},
      {tools::vscode_reveal("/lib/ABC/ABC.step"), {"ruvo-vscode", "reveal", "/lib/ABC/ABC.step"}},
      {tools::partloom_view_library(dir), {"ruvo-partloom", "view-library", "/lib/ABC"}},
      {tools::partwell_serve("/usr/bin/ruvo-partwell", 8786), {"/usr/bin/ruvo-partwell", "serve", "--port", "8786"}},
      {tools::partwell_refetch("ruvo-partwell", "ABC", "step", "mouser"),
       {"ruvo-partwell", "refetch", "--format", "step", "--source", "mouser", "--", "ABC"}},
  };
  // The message prints the first two expected words, which identify the builder that failed.
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.expected[0] << " " << c.expected[1];
}

// An unset symbol leaves out the whole "--sym" pair, not just its value. Setting it inserts "--sym
// <path>" straight after "generate", which moves "--fp" from index 2 to index 4.
TEST(SiblingTools, LbrGenerateLeavesOutMissingKicadFiles) {
  tools::LbrBuild build;
  build.footprint = "/lib/ABC/ABC.kicad_mod";
  build.name = "ABC";
  build.output = "/lib/ABC/ABC.send.lbr";
  // These flags are appended unchanged at the very end, after the "--output" pair.
  build.bom_flags = {"--mpn", "ABC"};
  EXPECT_EQ(tools::lbr_generate(build), (Argv{"ruvo-lbr", "generate", "--fp", "/lib/ABC/ABC.kicad_mod", "--name", "ABC",
                                              "--output", "/lib/ABC/ABC.send.lbr", "--mpn", "ABC"}));
  build.symbol = "/lib/ABC/ABC.kicad_sym";
  EXPECT_EQ(tools::lbr_generate(build)[2], "--sym");
  EXPECT_EQ(tools::lbr_generate(build)[4], "--fp");
}

// Each attribute comes from the first source holding a non-empty string, checked in the order
// stock, info, extracted. Inside stock, the nested per-distributor objects come before stock's own
// top-level keys. Flags are emitted in the order mfr, mpn, then the three part numbers, and absent
// ones are omitted. The name passed in fills "--mpn" when no source has one, as the all-empty
// first row shows.
TEST(BomFlags, FirstNonEmptyTextInTableOrder) {
  struct Case {
    const char* stock;
    const char* info;
    const char* extracted;
    Argv flags;
  };
  const std::vector<Case> cases = {
      {"{}", "{}", "{}", {"--mpn", "ABC"}},
      {R"({"mouser":{"manufacturer":"Acme","mpn":"ABC-1","mouser_pn":"595-ABC"},
           "digikey":{"digikey_pn":"296-ABC"},"lcsc":{"lcsc_pn":"C123"},"digikey_pn":"x","lcsc_pn":"y"})",
       R"({"manufacturer":"Other","mpn":"ABC-2"})", R"({"manufacturer":"Third"})",
       {"--mfr", "Acme", "--mpn", "ABC-1", "--mouser", "595-ABC", "--digikey", "296-ABC", "--lcsc", "C123"}},
      // empty strings and other types do not count; the next source does
      {R"({"mouser":{"manufacturer":"","mpn":7,"mouser_pn":""},"digikey":{"digikey_pn":""},"digikey_pn":"296-TOP",
           "lcsc":"C9","lcsc_pn":"C777"})",
       R"({"manufacturer":"","mpn":"ABC-2"})", R"({"manufacturer":"Third"})",
       {"--mfr", "Third", "--mpn", "ABC-2", "--digikey", "296-TOP", "--lcsc", "C777"}},
      {R"({"mouser":"595-ABC"})", R"({"manufacturer":"Acme"})", "[]", {"--mfr", "Acme", "--mpn", "ABC"}},
  };
  for (const auto& c : cases) {
    // Every table text must parse, since each parse result is dereferenced without a check.
    tools::BomSources sources{*parse_json(c.stock), *parse_json(c.info), *parse_json(c.extracted)};
    EXPECT_EQ(tools::bom_flags(sources, "ABC"), c.flags) << c.stock;
  }
}

// The symbol file on disk is used. The unparsable info.json contributes nothing. The manufacturer
// comes from the extracted symbol JSON and the stock part number from stock.json's top-level key,
// while "--mpn" falls back to the chip name.
TEST(BomFlags, LbrBuildForAChipReadsItsDirectory) {
  Sandbox sb;
  sb.write_chip_file("ABC", "ABC.kicad_sym", "(kicad_symbol_lib)");
  sb.write_chip_file("ABC", "stock.json", R"({"lcsc_pn":"C5"})");
  sb.write_chip_file("ABC", "info.json", "not json");
  sb.write_chip_file("ABC", "ABC-symbol.extracted.json", R"({"manufacturer":"Acme"})");
  // A directory carrying the footprint's file name must not count as a footprint, so the expected
  // vector has no "--fp".
  fs::create_directories(sb.chip_dir("ABC") / "ABC.kicad_mod");  // a folder is not a footprint file
  const fs::path out = sb.chip_dir("ABC") / "ABC.lbr";
  EXPECT_EQ(tools::lbr_generate(tools::lbr_build_for_chip(sb.chip_dir("ABC"), "ABC", out)),
            (Argv{"ruvo-lbr", "generate", "--sym", (sb.chip_dir("ABC") / "ABC.kicad_sym").string(), "--name", "ABC",
                  "--output", out.string(), "--mfr", "Acme", "--mpn", "ABC", "--lcsc", "C5"}));
}

}  // namespace
}  // namespace pw::test
