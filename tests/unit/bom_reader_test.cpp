#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projects/bom_reader.h"

namespace pw {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(BomReader, FindsTheMpnColumnInTheShapesToolsExport) {
  struct Case {
    const char* name;
    std::string text;
    std::string column;
    std::vector<std::string> mpns;
  };
  const Case cases[] = {
      {"plain MPN header", "Ref,Qty,MPN\nU1,1,TPS62840YBGR\nU2,1,LM358DR\n", "MPN", {"TPS62840YBGR", "LM358DR"}},
      {"distributor export: maker's number beside the distributor's",
       "Index,Quantity,Digi-Key Part Number,Manufacturer Part Number,Description\n"
       "1,2,296-1395-1-ND,LM358DR,\"IC OPAMP GP 2 CIRCUIT 8SOIC\"\n",
       "Manufacturer Part Number", {"LM358DR"}},
      {"Mfr. Part # with a UTF-8 byte-order mark", "\xef\xbb\xbfMouser #,Mfr. Part #\n595-LM358DR,LM358DR\n",
       "Mfr. Part #", {"LM358DR"}},
      {"MFR_PN, case-insensitive", "designator,mfr_pn\nR1,RC0603FR-0710KL\n", "mfr_pn", {"RC0603FR-0710KL"}},
      {"semicolon separated with decimal commas",
       "Designator;Value;Manufacturer Part Number;Price\nC1;4,7uF;GRM188R61A475KE15D;0,12\n",
       "Manufacturer Part Number", {"GRM188R61A475KE15D"}},
      {"tab separated", "Reference\tPart Number\nJ1\tB4B-PH-K-S\n", "Part Number", {"B4B-PH-K-S"}},
      {"title block above the header",
       "\"Bill of Materials\",\"board.kicad_pro\"\n\"Generated\",\"2026-01-02\"\n\nRefs,MPN\nU1,ESP32-C3-MINI-1\n", "MPN",
       {"ESP32-C3-MINI-1"}},
      {"certain header beats Part Number", "Part Number,MPN\nINT-0042,LM358DR\n", "MPN", {"LM358DR"}},
      {"a cell with several MPNs, a quoted newline among them",
       "Ref,MPN\nU1,\"LM358DR; LM358DT\"\nU2,\"TPS62840YBGR,\nTPS62840DLCR\"\n", "MPN",
       {"LM358DR", "LM358DT", "TPS62840YBGR", "TPS62840DLCR"}},
      {"duplicates merged, first order kept", "Ref,MPN\nU1,B\nU2,A\nU3,B\nU4, A \n", "MPN", {"B", "A"}},
      {"spreadsheet separator hint line", "sep=;\nRef;MPN\nU1;LM358DR\n", "MPN", {"LM358DR"}},
      {"spreadsheet text guard", "Ref,MPN\nR1,=\"0603WAF1002T5E\"\n", "MPN", {"0603WAF1002T5E"}},
  };
  for (const auto& c : cases) {
    auto bom = read_bom(c.text, std::nullopt);
    ASSERT_TRUE(bom) << c.name << ": " << bom.error().message();
    EXPECT_EQ(bom->column, c.column) << c.name;
    EXPECT_EQ(bom->mpns, c.mpns) << c.name;
    EXPECT_FALSE(bom->from_value_column) << c.name;
  }
}

TEST(BomReader, SkipsAndCountsDnpAndBlankRows) {
  const std::string text =
      "Ref,Value,MPN,DNP,Fitted,Notes\n"
      "U1,,LM358DR,,,\n"
      "R1,10k,RC0603FR-0710KL,DNP,,\n"         // marked in the DNP column
      "R2,10k,RC0603FR-0710KL,x,,\n"           // any yes-like mark there
      "R3,1k,RC0603FR-071KL,,No,\n"            // not fitted
      "C1,100n DNP,CL10B104KB8NNNC,,,\n"       // marked in the value
      "C2,1u,CL10A105KB8NNNC,,,Do not populate\n"
      "TP1,,,,,test point\n"                   // nothing to order
      ",,,,,\n"
      "U2,,TPS62840YBGR,0,Yes,\n";             // explicit "not DNP"
  auto bom = read_bom(text, std::nullopt);
  ASSERT_TRUE(bom) << bom.error().message();
  EXPECT_THAT(bom->mpns, ElementsAre("LM358DR", "TPS62840YBGR"));
  EXPECT_EQ(bom->dnp_rows, 5u);
  EXPECT_EQ(bom->blank_rows, 2u);
}

TEST(BomReader, NamesEntriesThatAreNotMpnsAndGoesOn) {
  auto bom = read_bom("Ref,MPN\nU1,LM358DR\nU2,../../etc\nU3,\"A/B;TPS62840YBGR\"\n", std::nullopt);
  ASSERT_TRUE(bom) << bom.error().message();
  EXPECT_THAT(bom->mpns, ElementsAre("LM358DR", "TPS62840YBGR"));
  ASSERT_EQ(bom->rejected.size(), 2u);
  EXPECT_EQ(bom->rejected[0].text, "../../etc");
  EXPECT_EQ(bom->rejected[0].line, 3u);
  EXPECT_EQ(bom->rejected[1].text, "A/B");
  EXPECT_EQ(bom->rejected[1].line, 4u);
}

TEST(BomReader, FallsBackToValueOnlyWhenNothingBetterExists) {
  auto bom = read_bom("Reference,Value,Footprint\nU1,LM358DR,SOIC-8\nR1,10k,R_0603\n", std::nullopt);
  ASSERT_TRUE(bom) << bom.error().message();
  EXPECT_TRUE(bom->from_value_column);
  EXPECT_EQ(bom->column, "Value");
  EXPECT_THAT(bom->mpns, ElementsAre("LM358DR", "10k"));
}

TEST(BomReader, AmbiguityNeedsTheColumnNamed) {
  const std::string text = "Ref,MPN,Manufacturer Part Number,Alt\nU1,LM358DR,LM358DT,LM2904DR\n";
  auto ambiguous = read_bom(text, std::nullopt);
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().message(),
            "the BOM has several part-number columns: \"MPN\", \"Manufacturer Part Number\"");
  EXPECT_THAT(ambiguous.error().causes(), ElementsAre("pick one with --bom-column <NAME>"));

  for (const char* name : {"manufacturer part number", " Manufacturer Part Number "}) {
    auto chosen = read_bom(text, std::string(name));
    ASSERT_TRUE(chosen) << chosen.error().message();
    EXPECT_EQ(chosen->column, "Manufacturer Part Number");
    EXPECT_THAT(chosen->mpns, ElementsAre("LM358DT"));
  }
  // Any column may be named, even one the detection would never pick.
  auto alt = read_bom(text, std::string("Alt"));
  ASSERT_TRUE(alt);
  EXPECT_THAT(alt->mpns, ElementsAre("LM2904DR"));
}

TEST(BomReader, MissingColumnsAreClearErrors) {
  auto none = read_bom("Ref;Qty;Footprint\nU1;1;SOIC-8\n", std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no MPN column found in the BOM");
  EXPECT_THAT(none.error().causes().back(), HasSubstr("its columns are: \"Ref\", \"Qty\", \"Footprint\""));

  auto named = read_bom("Ref,MPN\nU1,LM358DR\n", std::string("Order Code"));
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message(), "no column \"Order Code\" in the BOM");
  EXPECT_THAT(named.error().causes(), ElementsAre("its columns are: \"Ref\", \"MPN\""));

  auto utf16 = read_bom(std::string("\xff\xfeR\0e\0f\0", 8), std::nullopt);
  ASSERT_FALSE(utf16);
  EXPECT_THAT(utf16.error().message(), HasSubstr("UTF-16"));

  auto unclosed = read_bom("Ref,MPN\nU1,\"LM358DR\n", std::nullopt);
  ASSERT_FALSE(unclosed);
  EXPECT_THAT(unclosed.error().message(), HasSubstr("line 2"));
}

}  // namespace
}  // namespace pw
