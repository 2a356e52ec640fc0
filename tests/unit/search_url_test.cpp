/*
 * Tests step_search_url, which gives the search page of each sourcing step for an MPN. Vendors get
 * the MPN with only blanks encoded, the manufacturer step goes through manufacturer detection, and
 * the wiki step has no page.
 */
#include <gtest/gtest.h>

#include "sourcing/search_url.h"

namespace pw {
namespace {

// Only the blank becomes %20; '/' and '#' pass through for vendors. The manufacturer step encodes
// them.
TEST(SearchUrl, VendorsGetTheMpnWithBlanksEncoded) {
  const std::pair<Source, const char*> cases[] = {
      {Source::SnapMagic, "https://www.snapeda.com/search/?q=LM%20358/D#1&active=part"},
      {Source::Mouser, "https://www.mouser.com/c/?q=LM%20358/D#1"},
      {Source::DigiKey, "https://www.digikey.com/en/products/result?keywords=LM%20358/D#1"},
      {Source::Arrow, "https://www.arrow.com/en/categories/connectors?q=LM%20358/D#1"},
      {Source::CseUl, "https://componentsearchengine.com/search/LM%20358/D#1"},
      {Source::Lcsc, "https://www.lcsc.com/search?q=LM%20358/D#1"},
  };
  for (const auto& [step, url] : cases) {
    auto got = step_search_url(step, "LM 358/D#1");
    // source_slug names the failing step in the message.
    ASSERT_TRUE(got) << source_slug(step);
    EXPECT_EQ(*got, url);
  }
}

TEST(SearchUrl, ManufacturerStepUsesDetection) {
  auto found = step_search_url(Source::Manufacturer, "TPS/1");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "https://www.ti.com/product/TPS%2F1");

  // An MPN of unknown maker gives an error naming the MPN, rather than a URL.
  auto unknown = step_search_url(Source::Manufacturer, "ABC123");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(),
            "could not infer manufacturer for ABC123; pass an explicit URL via --source mouser/digikey/etc.");
}

TEST(SearchUrl, WikiHasNoSearchPage) { EXPECT_FALSE(step_search_url(Source::RuvoWiki, "TPS1")); }

}  // namespace
}  // namespace pw
