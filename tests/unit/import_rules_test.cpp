// The pure rules of import: MPN inference, file kinds, the HTML test, the
// poppler output readers and the variant-copy origin word.
#include <gtest/gtest.h>

#include "core/file_io.h"
#include "import/content_check.h"
#include "import/datasheet_check.h"
#include "import/mpn_inference.h"
#include "import/pdf_check.h"
#include "import/pdf_probe.h"
#include "import/provenance.h"
#include "support/scripted_runner.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

// The MPN comes from the file's stem: ul_TPS62840YBGR gives TPS62840YBGR, and LM358-D gives LM358.
// In a spaced name, the word mixing letters and digits is picked. A stem with letters only, two
// characters, or twenty-six characters gives nothing.
TEST(MpnInference, FromFileNames) {
  EXPECT_EQ(infer_mpn("ul_TPS62840YBGR.zip"), "TPS62840YBGR");
  EXPECT_EQ(infer_mpn("LM358-D.pdf"), "LM358");
  EXPECT_EQ(infer_mpn("datasheet stm32f103c8t6 rev4.pdf"), "stm32f103c8t6");
  EXPECT_EQ(infer_mpn("ABM8.step"), "ABM8");
  EXPECT_EQ(infer_mpn("onlyletters.kicad_sym"), std::nullopt);
  EXPECT_EQ(infer_mpn("A1.step"), std::nullopt);
  EXPECT_EQ(infer_mpn("X1234567890123456789012345.step"), std::nullopt);
  // A name whose only dot is its first character is its own stem.
  EXPECT_EQ(infer_mpn(".abc123"), "abc123");
}

TEST(FileKinds, ByExtensionCaseInsensitive) {
  struct Case {
    const char* name;
    const char* destination;  // nullptr: skipped
  };
  // Extensions match in any case and map to a destination spelling: STP folds into step, and
  // library kinds such as SchLib keep their mixed case. zip is recognized with an empty
  // destination. A name that is only an extension, like .kicad_sym, is skipped like an unknown
  // type.
  const Case cases[] = {
      {"a.kicad_sym", "kicad_sym"}, {"a.KICAD_MOD", "kicad_mod"}, {"a.STP", "step"}, {"a.step", "step"},
      {"a.pdf", "pdf"},             {"a.wrl", "wrl"},             {"a.lbr", "lbr"},  {"a.schlib", "SchLib"},
      {"a.PcbLib", "PcbLib"},       {"a.intlib", "IntLib"},       {"a.libpkg", "LibPkg"}, {"a.zip", ""},
      {"readme.txt", nullptr},      {"Makefile", nullptr},        {".kicad_sym", nullptr},
  };
  for (const auto& c : cases) {
    auto kind = file_kind_for(c.name);
    if (!c.destination) {
      EXPECT_FALSE(kind) << c.name;
    } else {
      // ASSERT rather than EXPECT stops this row before kind-> is read from an empty result.
      ASSERT_TRUE(kind) << c.name;
      EXPECT_EQ(kind->destination_extension, c.destination) << c.name;
    }
  }
}

TEST(ContentChecks, HtmlDetection) {
  // Both doctype spellings and a lang attribute on <html> are recognized. PDF and STEP headers are
  // never taken for HTML.
  EXPECT_TRUE(looks_like_html("<!DOCTYPE html><html>"));
  EXPECT_TRUE(looks_like_html("<!doctype HTML>"));
  EXPECT_TRUE(looks_like_html("<html lang=en>"));
  EXPECT_TRUE(looks_like_html("\n\n  <head><title>x"));        // "<head>" anywhere in the first 32 bytes
  EXPECT_FALSE(looks_like_html(std::string(40, ' ') + "<head>"));  // too far in
  EXPECT_FALSE(looks_like_html("%PDF-1.7"));
  EXPECT_FALSE(looks_like_html("ISO-10303-21;"));
}

// The head must begin at byte 0 with the five bytes %PDF-. Four bytes, a different fifth byte, a
// leading space or an empty head all fail.
TEST(ContentChecks, PdfNeedsFiveBytesStartingWithTheVersionMark) {
  const std::pair<std::string_view, bool> cases[] = {
      {"%PDF-1.7\n", true}, {"%PDF-", true}, {"%PDF", false}, {"%PDF\n<html>", false},
      {"%PDx-1.7", false},   {"", false},     {" %PDF-1.4", false},
  };
  for (const auto& [head, real] : cases) EXPECT_EQ(looks_like_pdf(head), real) << head;
}

TEST(PdfProbe, ReadsPopplerOutput) {
  // The number after Pages: is read past spaces and a plus sign and ends at a newline or carriage
  // return. A non-number, or no Pages line at all, gives 0.
  EXPECT_EQ(pages_from_pdfinfo("Title:          x\nPages:          12\nEncrypted:      no\n"), 12u);
  EXPECT_EQ(pages_from_pdfinfo("Pages:   +3\r\n"), 3u);
  EXPECT_EQ(pages_from_pdfinfo("Pages: abc\n"), 0u);
  EXPECT_EQ(pages_from_pdfinfo("Producer: x\n"), 0u);
  // A pinout is found by a heading phrase in any case, or by eight mentions of pin followed by a
  // number. Seven mentions are not enough.
  EXPECT_TRUE(text_has_pinout("6 Pin Configuration and Functions"));
  EXPECT_TRUE(text_has_pinout("TERMINAL FUNCTIONS"));
  EXPECT_FALSE(text_has_pinout("pin 1 pin 2 pin 3 pin 4 pin 5 pin 6 pin 7"));
  EXPECT_TRUE(text_has_pinout("pin 1 pin 2 pin 3 pin 4 pin 5 pin 6 pin 7 pin 8"));
}

TEST(Provenance, VariantOriginWord) {
  // The origin word is lower-cased with spaces and underscores removed. It is taken from the
  // second field when that is non-empty, otherwise from the first, and unknown passes through
  // unchanged. provenance_from_options gives nothing for two unknown words without an address, and
  // gives a record once an address is present.
  EXPECT_EQ(variant_origin({"digikey", "Ultra Librarian", ""}), "ultralibrarian");
  EXPECT_EQ(variant_origin({"cse_ul", "", ""}), "cseul");
  EXPECT_EQ(variant_origin({"digikey", "unknown", ""}), "unknown");
  EXPECT_FALSE(provenance_from_options("unknown", "unknown", ""));
  EXPECT_TRUE(provenance_from_options("unknown", "unknown", "https://x"));
}

// A bad datasheet is blamed on the step that delivered it, whatever
// spelling its ledger entry used.
TEST(PdfSweep, RepairBlamesTheDeliveringStepUnderAnySpelling) {
  // Aliases fold into one step name each, and a source that matches none of them is blamed on
  // manufacturer.
  const std::pair<const char*, const char*> cases[] = {
      {"snapeda", "snapmagic"}, {"UL", "cse_ul"},          {"Mouser", "mouser"},
      {"ruvo-wiki", "manufacturer"}, {"somewhere", "manufacturer"},
  };
  test::TempDir lib;
  int n = 0;
  for (const auto& [stored, blamed] : cases) {
    std::string mpn = "CHIP" + std::to_string(n++);
    // Each chip gets a .pdf that is really HTML. Its ledger's first entry claims to have delivered
    // it with outcome OK, and a second entry came back empty.
    lib.write(mpn + "/" + mpn + ".pdf", "<html>denied</html>");
    lib.write(mpn + "/info.json", std::string(R"({"fetched_via_chain":[{"source":")") + stored +
                                      R"(","outcome":"OK","note":null,"at":1},{"source":"arrow","outcome":"empty","note":null,"at":2}]})");
  }
  auto sweep = sweep_pdfs(lib.path(), std::nullopt, true, 100);
  ASSERT_TRUE(sweep.ok());
  // All five HTML files are reported as bogus, one per chip, whatever spelling their ledgers use.
  EXPECT_EQ(sweep->bogus.size(), std::size(cases));
  n = 0;
  for (const auto& [stored, blamed] : cases) {
    std::string mpn = "CHIP" + std::to_string(n++);
    auto info = Json::parse(*read_file(lib / (mpn + "/info.json")));
    // The ledger's last entry must now name the blamed step with outcome html_masquerade. The step
    // that delivered the file is blamed, not the entry written after it.
    EXPECT_EQ(info["fetched_via_chain"].back()["source"], blamed) << stored;
    EXPECT_EQ(info["fetched_via_chain"].back()["outcome"], "html_masquerade") << stored;
  }
}

// The real-datasheet test reads poppler's answers through a runner, so the
// verdicts can be driven without poppler or a real PDF.
TEST(DatasheetIsReal, VerdictFromScriptedPoppler) {
  test::TempDir tmp;
  // The file starts with %PDF-, so only poppler's scripted answers decide the verdict.
  auto pdf = tmp.write("X.pdf", "%PDF-1.7 stand-in bytes");
  struct Case {
    const char* pdfinfo;
    const char* text;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {"Title: x\nPages:          12\n", "Pin Configuration and Functions\nPin 1 VIN", nullptr},
      {"Pages: 2\n", "Pin Configuration", "datasheet is only 2 page(s) — a CDN cover/denial page, not the real datasheet"},
      {"Pages: 40\n", "Typical application",
       "datasheet (40 pages) has no detectable pinout/pin-table — pinmine can't extract a symbol from it"},
  };
  for (const auto& c : cases) {
    test::ScriptedRunner poppler;
    // pdfinfo is answered with the row's metadata, and pdftotext writing to standard output ('-')
    // is answered with the row's text.
    poppler.on({"pdfinfo", pdf.string()}, test::finished(c.pdfinfo));
    poppler.on({"pdftotext", pdf.string(), "-"}, test::finished(c.text));
    auto verdict = datasheet_is_real(pdf, poppler.runner());
    if (c.refusal) {
      ASSERT_FALSE(verdict.ok()) << c.pdfinfo;
      EXPECT_EQ(verdict.error().message(), c.refusal);
    } else {
      ASSERT_TRUE(verdict.ok()) << verdict.error().message();
      EXPECT_EQ(verdict->pages, 12u);
    }
    // A cover page is refused on its count alone: its text is not extracted.
    EXPECT_EQ(poppler.calls().size(), c.pdfinfo == std::string("Pages: 2\n") ? 1u : 2u) << c.pdfinfo;
  }
  // A missing file is refused before any tool runs, so the runner records no calls.
  test::ScriptedRunner unused;
  EXPECT_EQ(datasheet_is_real(tmp / "missing.pdf", unused.runner()).error().message(), "no datasheet PDF present");
  EXPECT_TRUE(unused.calls().empty());
}

}  // namespace
}  // namespace pw
