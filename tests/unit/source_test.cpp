#include <gtest/gtest.h>

#include "sourcing/source.h"

namespace pw {
namespace {

TEST(Source, SlugsInLadderOrder) {
  std::vector<std::string> slugs;
  for (Source s : kLadder) slugs.emplace_back(source_slug(s));
  EXPECT_EQ(slugs, (std::vector<std::string>{"ruvo-wiki", "manufacturer", "snapmagic", "mouser", "digikey", "arrow",
                                             "cse_ul", "lcsc"}));
  EXPECT_EQ(kLadder.front(), Source::RuvoWiki);
}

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

}  // namespace
}  // namespace pw
