/*
 * Tests of the source vocabulary. They cover the fixed ladder of steps and their slugs, and
 * normalize_source's whole-string alias matching. lookup_source is checked as the single table
 * giving a name's step, kind and browser-fetch target, and the two outcome predicates are checked
 * as well. Unknown text passes through normalization unchanged and looks up as Unknown with no
 * step.
 */
#include <gtest/gtest.h>

#include "sourcing/chain_entry.h"
#include "sourcing/source.h"

namespace pw {
namespace {

// The slugs must come out of kLadder in exactly this order, with the wiki step first.
TEST(Source, SlugsInLadderOrder) {
  std::vector<std::string> slugs;
  for (Source s : kLadder) slugs.emplace_back(source_slug(s));
  EXPECT_EQ(slugs, (std::vector<std::string>{"ruvo-wiki", "manufacturer", "snapmagic", "mouser", "digikey", "arrow",
                                             "cse_ul", "lcsc"}));
  EXPECT_EQ(kLadder.front(), Source::RuvoWiki);
}

// Case and separators are ignored, so "CseUl", "cse_ul" and "UltraLibrarian" give one slug.
// Matching is still whole-string, so a trailing blank or a domain suffix leaves the input as it
// was.
TEST(Source, NormalizeSource) {
  const std::pair<const char*, const char*> cases[] = {
      {"SnapEDA", "snapmagic"},   {"UL", "cse_ul"},        {"cse", "cse_ul"},          {"CseUl", "cse_ul"},
      {"UltraLibrarian", "cse_ul"}, {"cse_ul", "cse_ul"},  {"MFR", "manufacturer"},    {"Ruvo", "ruvo-wiki"},
      {"wiki", "ruvo-wiki"},      {"ruvo_wiki", "ruvo-wiki"}, {"RuvoWiki", "ruvo-wiki"}, {"MOUSER", "mouser"},
      {"mouser ", "mouser "},     // whole-string match: a trailing blank names no step
      {"mouser.com", "mouser.com"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_source(in), out) << in;
}

// One table answers every reader: the step a name stands for, the kind of
// place, and whether a browser fetch may be pointed at it.
TEST(Source, LookupOfKnownSpellings) {
  struct Case {
    const char* name;
    std::optional<Source> step;
    SourceKind kind;
    std::optional<Source> fetch;
  };
  // Some names carry a kind but no step, such as "vendor" and the community library. The wiki is a
  // step yet never a fetch target. In every other row the fetch target equals the step.
  const Case cases[] = {
      {"ruvo-wiki", Source::RuvoWiki, SourceKind::Wiki, std::nullopt},
      {"Wiki", Source::RuvoWiki, SourceKind::Wiki, std::nullopt},
      {"MFR", Source::Manufacturer, SourceKind::Manufacturer, Source::Manufacturer},
      {"vendor", std::nullopt, SourceKind::Manufacturer, std::nullopt},
      {"SnapEDA", Source::SnapMagic, SourceKind::Distributor, Source::SnapMagic},
      {"ul", Source::CseUl, SourceKind::Distributor, Source::CseUl},
      {"cseul", Source::CseUl, SourceKind::Distributor, Source::CseUl},
      {"SamacSys", std::nullopt, SourceKind::Distributor, std::nullopt},
      {"lcsc", Source::Lcsc, SourceKind::Distributor, Source::Lcsc},
      {"KiCad", std::nullopt, SourceKind::KicadLibrary, std::nullopt},
      {"kicad_community", std::nullopt, SourceKind::KicadLibrary, std::nullopt},
      {"mouser ", std::nullopt, SourceKind::Unknown, std::nullopt},
      {"", std::nullopt, SourceKind::Unknown, std::nullopt},
  };
  for (const auto& c : cases) {
    SourceName found = lookup_source(c.name);
    EXPECT_EQ(found.step, c.step) << c.name;
    EXPECT_EQ(found.kind, c.kind) << c.name;
    // parse_source has to agree with lookup_source's step on every row.
    EXPECT_EQ(parse_source(c.name), c.step) << c.name;
    EXPECT_EQ(parse_fetch_source(c.name), c.fetch) << c.name;
  }
  // Every slug reads back as its own step.
  for (Source s : kLadder) EXPECT_EQ(parse_source(source_slug(s)), s);
}

// outcome_delivered is case-sensitive and accepts only "OK", "refetch OK" and the last-resort
// outcome. outcome_reports_success accepts looser success wording in any case, yet rejects that
// last-resort outcome.
TEST(Source, DeliveredIsStricterThanReportsSuccess) {
  struct Case {
    const char* outcome;
    bool delivered, reports_success;
  };
  const Case cases[] = {
      {"OK", true, true},          {"refetch OK", true, true}, {"lcsc_last_resort", true, false},
      {"ok", false, true},         {"Got it", false, true},    {"download success", false, true},
      {"attempted", false, false}, {"empty", false, false},    {"html_masquerade", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_delivered(c.outcome), c.delivered) << c.outcome;
    EXPECT_EQ(outcome_reports_success(c.outcome), c.reports_success) << c.outcome;
  }
}

}  // namespace
}  // namespace pw
