/*
 * Builds the ladder in a fixed order, each row pairing a Source with its site host from the
 * web-domain constants and one line of guidance.
 */
#include "skill/ladder_text.h"

#include <fmt/format.h>

#include "sourcing/web_domains.h"

namespace pw {

namespace {

LadderRow row(Source step, std::string_view site, std::string_view guidance) {
  // The description is the site, a spaced em dash, then the guidance unchanged.
  return LadderRow{step, fmt::format("{} — {}", site, guidance)};
}

}  // namespace

std::vector<LadderRow> ladder_rows() {
  // Two steps point at a pair of hosts, joined with " / " into one site text before the list is
  // built.
  const std::string cse_sites = fmt::format("{} / {}", kComponentSearchEngineHost, kUltraLibrarianHost);
  const std::string lcsc_sites = fmt::format("{} / {}", kLcscHost, kJlcpcbHost);
  // Each guidance string is printed as written, capitals included, so its emphasis reaches the
  // agent.
  return {
      row(Source::RuvoWiki, kRuvoWikiHost,
          "reuse an already-published, Ruvo-vetted CAD bundle. TRY FIRST: if the part exists here we skip the "
          "external vendors entirely (free, fast, Ruvo-consistent geometry + provenance)."),
      row(Source::Manufacturer, kManufacturerPlaceholderHost,
          "STEP, datasheet, lifecycle. ALWAYS try first, even when confident."),
      row(Source::SnapMagic, kSnapMagicHost, "free CAD bundles, login-gated. Right after manufacturer."),
      row(Source::Mouser, kMouserHost, "stock + pricing always; sometimes ECAD Models / CSE deep-links."),
      row(Source::DigiKey, kDigiKeyHost, "broader catalog; STEP + datasheet on every product page."),
      row(Source::Arrow, kArrowHost, "niche distributor."),
      row(Source::CseUl, cse_sites, "only when mfr links there."),
      row(Source::Lcsc, lcsc_sites,
          "LAST RESORT. Avoid if possible; tell user we couldn't find it on the manufacturer's site instead."),
  };
}

}  // namespace pw
