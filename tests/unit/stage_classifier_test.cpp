// Heartbeat stage texts as the agent writes them, and the ledger entries they
// become.
#include <gtest/gtest.h>

#include "sourcing/stage_classifier.h"

namespace pw {

// Readable failures: "(mouser, empty)" instead of the object's bytes.
void PrintTo(const StageVerdict& v, std::ostream* os) {
  *os << "(" << source_slug(v.source) << ", " << v.outcome << ")";
}

namespace {

struct Case {
  const char* stage;
  std::optional<StageVerdict> expected;
};

std::optional<StageVerdict> v(Source s, const char* outcome) { return StageVerdict{s, outcome}; }

TEST(StageClassifier, SampleStages) {
  const Case cases[] = {
      {"Mouser empty", v(Source::Mouser, "empty")},
      {"captcha on mouser", v(Source::Mouser, "blocked")},
      {"404 on ti.com", v(Source::Manufacturer, "404")},
      {"probing st.com", std::nullopt},  // source found, attempt still running
      {"trying snapmagic", std::nullopt},
      {"imported", std::nullopt},        // no source named
      {"snapmagic ok — got STEP", v(Source::SnapMagic, "OK")},
      {"downloading STEP from digikey", v(Source::DigiKey, "attempted")},
      {"Mouser multi listing empty", v(Source::Manufacturer, "empty")},  // "ti " beats the distributors
      // The search engine's own site is its step, not a maker's site.
      {"trying componentsearchengine.com — captcha", v(Source::CseUl, "blocked")},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_stage(c.stage), c.expected) << c.stage;
}

TEST(StageClassifier, SourcesAndOutcomesInTheirOrder) {
  const Case cases[] = {
      {"mfr page has no STEP", v(Source::Manufacturer, "attempted")},
      {"checked nxp.com: not found", v(Source::Manufacturer, "404")},
      {"Nordic: empty", v(Source::Manufacturer, "empty")},
      {"trying acme-parts.com", std::nullopt},
      {"acme-parts.com 404", std::nullopt},  // ".com" alone names no source without "trying "
      {"trying mouser.com", std::nullopt},
      {"SnapEDA blocked", v(Source::SnapMagic, "blocked")},
      {"DigiKey download OK", v(Source::DigiKey, "OK")},
      {"not carried at arrow", v(Source::Arrow, "empty")},
      {"ultra librarian not found", v(Source::CseUl, "404")},
      {"CSE no results", v(Source::CseUl, "empty")},
      {"lcsc cdn wall", v(Source::Lcsc, "blocked")},
      {"falling to lcsc", std::nullopt},
      {"mouser imported, captcha earlier", v(Source::Mouser, "OK")},  // OK is tested first
      {"ruvo wiki reuse ok", std::nullopt},                           // the wiki step is never produced
  };
  for (const auto& c : cases) EXPECT_EQ(classify_stage(c.stage), c.expected) << c.stage;
}

// "ok" counts as a word of its own, also where it opens or closes the text.
// One word table names a step in a stage and in a tool's suggested source.
TEST(StageClassifier, SourceNamedInText) {
  const std::pair<const char*, std::optional<Source>> cases[] = {
      {"Ultra Librarian", Source::CseUl},          {"componentsearchengine.com", Source::CseUl},
      {"SnapEDA", Source::SnapMagic},              {"Manufacturer site", Source::Manufacturer},
      {"Vendor CDN", Source::Manufacturer},        {"mouser via manufacturer", Source::Manufacturer},
      {"LCSC", Source::Lcsc},                      {"ruvo-wiki", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, step] : cases) EXPECT_EQ(source_named_in(text), step) << text;
  // A site that is no distributor's is the maker's.
  EXPECT_EQ(classify_stage("trying acme.com: blocked")->source, Source::Manufacturer);
}

TEST(StageClassifier, OkAsAWholeWord) {
  const Case cases[] = {
      {"SnapMagic OK", v(Source::SnapMagic, "OK")},
      {"OK from mouser", v(Source::Mouser, "OK")},
      {"mouser ok ", v(Source::Mouser, "OK")},
      {"mouser okay", v(Source::Mouser, "attempted")},
      {"mouser book", v(Source::Mouser, "attempted")},
      {"okay at mouser", v(Source::Mouser, "attempted")},
      {"mouser stock", v(Source::Mouser, "attempted")},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_stage(c.stage), c.expected) << c.stage;
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

// The chip's own name is no outcome: an MPN holding "404", "OK", "TI" or
// "CDN" must not turn an announcement into a verdict, while a real outcome
// next to it still counts.
TEST(StageClassifier, TheChipsOwnNameDecidesNothing) {
  struct ChipCase {
    const char* mpn;
    const char* stage;
    std::optional<StageVerdict> expected;
  };
  auto v = [](Source s, const char* outcome) { return std::optional<StageVerdict>(StageVerdict{s, outcome}); };
  const ChipCase cases[] = {
      {"LM404DR", "refetch LM404DR from mouser: opening pup", v(Source::Mouser, "attempted")},
      {"LM404DR", "trying mouser for lm404dr", std::nullopt},
      {"LM404DR", "mouser 404 for LM404DR", v(Source::Mouser, "404")},
      {"OK-33", "digikey ok for ok-33", v(Source::DigiKey, "OK")},
      {"XTR111TI", "refetch XTR111TI from arrow: opening pup", v(Source::Arrow, "attempted")},
      {"XTR111TI", "trying arrow for XTR111TI", std::nullopt},
      {"CDN-7", "refetch CDN-7 from lcsc: opening pup", v(Source::Lcsc, "attempted")},
      {"CDN-7", "lcsc cdn wall on CDN-7", v(Source::Lcsc, "blocked")},
      {"X", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_stage_for(c.stage, c.mpn), c.expected) << c.mpn << ": " << c.stage;
  // Without the chip taken out, the first of these would have been a 404.
  EXPECT_EQ(classify_stage("refetch LM404DR from mouser: opening pup"), v(Source::Mouser, "404"));
}

}  // namespace
}  // namespace pw
