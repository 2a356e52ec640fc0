// The pure rules of import: MPN inference, file kinds, the HTML test, the
// poppler output readers and the variant-copy origin word.
#include <gtest/gtest.h>

#include "import/content_check.h"
#include "import/mpn_inference.h"
#include "import/pdf_probe.h"
#include "import/provenance.h"

namespace pw {
namespace {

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
      ASSERT_TRUE(kind) << c.name;
      EXPECT_EQ(kind->destination_extension, c.destination) << c.name;
    }
  }
}

TEST(ContentChecks, HtmlDetection) {
  EXPECT_TRUE(looks_like_html("<!DOCTYPE html><html>"));
  EXPECT_TRUE(looks_like_html("<!doctype HTML>"));
  EXPECT_TRUE(looks_like_html("<html lang=en>"));
  EXPECT_TRUE(looks_like_html("\n\n  <head><title>x"));        // "<head>" anywhere in the first 32 bytes
  EXPECT_FALSE(looks_like_html(std::string(40, ' ') + "<head>"));  // too far in
  EXPECT_FALSE(looks_like_html("%PDF-1.7"));
  EXPECT_FALSE(looks_like_html("ISO-10303-21;"));
}

TEST(PdfProbe, ReadsPopplerOutput) {
  EXPECT_EQ(pages_from_pdfinfo("Title:          x\nPages:          12\nEncrypted:      no\n"), 12u);
  EXPECT_EQ(pages_from_pdfinfo("Pages:   +3\r\n"), 3u);
  EXPECT_EQ(pages_from_pdfinfo("Pages: abc\n"), 0u);
  EXPECT_EQ(pages_from_pdfinfo("Producer: x\n"), 0u);
  EXPECT_TRUE(text_has_pinout("6 Pin Configuration and Functions"));
  EXPECT_TRUE(text_has_pinout("TERMINAL FUNCTIONS"));
  EXPECT_FALSE(text_has_pinout("pin 1 pin 2 pin 3 pin 4 pin 5 pin 6 pin 7"));
  EXPECT_TRUE(text_has_pinout("pin 1 pin 2 pin 3 pin 4 pin 5 pin 6 pin 7 pin 8"));
}

TEST(Provenance, VariantOriginWord) {
  EXPECT_EQ(variant_origin({"digikey", "Ultra Librarian", ""}), "ultralibrarian");
  EXPECT_EQ(variant_origin({"cse_ul", "", ""}), "cseul");
  EXPECT_EQ(variant_origin({"digikey", "unknown", ""}), "unknown");
  EXPECT_FALSE(provenance_from_options("unknown", "unknown", ""));
  EXPECT_TRUE(provenance_from_options("unknown", "unknown", "https://x"));
}

}  // namespace
}  // namespace pw
