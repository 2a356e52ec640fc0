/*
 * Builds the starting search URL for a ladder step and an MPN. Distributors get a fixed pattern
 * with the MPN's blanks turned into %20. The manufacturer step takes the URL detect_manufacturer
 * builds. The wiki is refused with a message pointing at its own command, and so is a manufacturer
 * that cannot be recognised.
 */
#include "sourcing/search_url.h"

#include <fmt/format.h>

#include "core/text.h"
#include "sourcing/manufacturer_detection.h"
#include "sourcing/web_domains.h"
#include "core/shell_word.h"

namespace pw {

namespace {

// The vendors' search boxes take the MPN nearly raw; only blanks would break
// the URL.
std::string vendor_query(std::string_view mpn) { return replace_all(mpn, " ", "%20"); }

}  // namespace

Result<std::string> step_search_url(Source step, std::string_view mpn) {
  // Example: "LM 317" becomes "LM%20317"; no other character is changed.
  const std::string q = vendor_query(mpn);
  switch (step) {
    case Source::RuvoWiki:
      // The MPN appears raw in the sentence, and as shell_word(mpn) in the suggested command.
      return Error(fmt::format("{} has no search page; look {} up with `ruvo-partwell wiki-fetch {}`",
                               source_slug(step), mpn, shell_word(mpn)));
    case Source::Manufacturer:
      if (auto maker = detect_manufacturer(mpn)) return maker->url;
      return Error(fmt::format(
          "could not infer manufacturer for {}; pass an explicit URL via --source mouser/digikey/etc.", mpn));
    case Source::SnapMagic: return fmt::format("https://{}/search/?q={}&active=part", kSnapMagicHost, q);
    case Source::Mouser: return fmt::format("https://{}/c/?q={}", kMouserHost, q);
    case Source::DigiKey: return fmt::format("https://{}/en/products/result?keywords={}", kDigiKeyHost, q);
    case Source::Arrow: return fmt::format("https://{}/en/categories/connectors?q={}", kArrowHost, q);
    case Source::CseUl: return fmt::format("https://{}/search/{}", kComponentSearchEngineHost, q);
    case Source::Lcsc: return fmt::format("https://{}/search?q={}", kLcscHost, q);
  }
  // Reached only for a Source value outside the enumerators, since every case returns.
  return Error("unknown ladder step");
}

}  // namespace pw
