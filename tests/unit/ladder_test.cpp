/*
 * Checks next_step, which reads a fetch ledger of source/outcome entries and returns the first
 * source on a fixed ladder that is still unsettled, or nullopt once every step is settled. Each
 * case builds its ledger with chain and carries a name, so a failure message says which rule
 * broke.
 */
#include <gtest/gtest.h>

#include "sourcing/ladder.h"

namespace pw {

// gtest looks this overload up when an EXPECT_EQ on Source fails, so the message shows the
// source's slug instead of raw bytes.
void PrintTo(Source s, std::ostream* os) { *os << source_slug(s); }

namespace {

// Every entry gets the same third and fourth fields (nullopt and 1), so only source and outcome
// differ between cases.
std::vector<ChainEntry> chain(std::initializer_list<std::pair<const char*, const char*>> entries) {
  std::vector<ChainEntry> out;
  for (const auto& [source, outcome] : entries) out.push_back({source, outcome, std::nullopt, 1});
  return out;
}

TEST(Ladder, NextStep) {
  struct Case {
    const char* name;
    std::vector<ChainEntry> chain;
    std::optional<Source> next;
  };
  // Read together, the cases fix the ladder order as ruvo-wiki, manufacturer, snapmagic, mouser,
  // digikey, arrow, ul, lcsc. For example, "aliases count for their step" settles manufacturer
  // with 404 and snapmagic through the alias "snapeda", so Mouser comes next. "mouser.com" is not
  // taken as mouser, so Mouser is still next in the domain case.
  const Case cases[] = {
      {"empty ledger", {}, Source::RuvoWiki},
      {"attempted keeps the step current",
       chain({{"ruvo-wiki", "empty"}, {"manufacturer", "attempted"}}), Source::Manufacturer},
      {"aliases count for their step",
       chain({{"ruvo-wiki", "empty"}, {"manufacturer", "404"}, {"snapeda", "blocked"}}), Source::Mouser},
      {"case folded", chain({{"wiki", "OK"}, {"MFR", "empty"}, {"SnapMagic", "empty"}, {"MOUSER", "empty"}}),
       Source::DigiKey},
      {"a domain is not the slug",
       chain({{"ruvo-wiki", "empty"}, {"manufacturer", "empty"}, {"snapmagic", "empty"}, {"mouser.com", "empty"}}),
       Source::Mouser},
      {"later steps do not skip earlier ones", chain({{"lcsc", "OK"}, {"mouser", "empty"}}), Source::RuvoWiki},
      {"any outcome but attempted counts",
       chain({{"ruvo-wiki", "html_masquerade"}, {"manufacturer", "attempted"}, {"manufacturer", "refetch_timeout"}}),
       Source::SnapMagic},
      {"lcsc only after all seven above",
       chain({{"ruvo-wiki", "empty"}, {"manufacturer", "empty"}, {"snapmagic", "404"}, {"mouser", "empty"},
              {"digikey", "blocked"}, {"arrow", "empty"}, {"ul", "empty"}}),
       Source::Lcsc},
      {"exhausted",
       chain({{"ruvo-wiki", "empty"}, {"manufacturer", "empty"}, {"snapmagic", "404"}, {"mouser", "empty"},
              {"digikey", "blocked"}, {"arrow", "empty"}, {"cse_ul", "empty"}, {"lcsc", "empty"}}),
       std::nullopt},
      {"attempted on the last step is not exhaustion",
       chain({{"ruvo-wiki", "empty"}, {"manufacturer", "empty"}, {"snapmagic", "404"}, {"mouser", "empty"},
              {"digikey", "blocked"}, {"arrow", "empty"}, {"cse_ul", "empty"}, {"lcsc", "attempted"}}),
       Source::Lcsc},
  };
  // Streaming c.name into the expectation labels any failure with the case it came from.
  for (const auto& c : cases) EXPECT_EQ(next_step(c.chain), c.next) << c.name;
}

}  // namespace
}  // namespace pw
