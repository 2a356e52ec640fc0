// The small rules behind the browser-sourcing commands: part names to
// product pages, wiki slugs and file choices, --source spellings, URLs as
// the user may see them, base64 from the page, and the logins report.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "creds/url_credentials.h"
#include "desktop_bridge/vendor_logins.h"
#include "sourcing/ti_product_url.h"
#include "wiki/wiki.h"
#include "sourcing/source.h"

namespace pw {
namespace {

TEST(TiProductUrl, BasePartOfOrderableNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"TPS62840YBGR", "TPS62840"}, {"LM358DR", "LM358"},     {"LM358D", "LM358"},
      {"OPA2333AIDGK", "OPA2333"},  {"LP5907MFX-3.3", "LP5907MFX-3.3"},  // "." before the digits
      {"TPS7A2033PDBVT", "TPS7A2033"}, {"NE555", "NE555"},      // letters reach the start
      {"12345R", "12345"},          {"ABCTR", "ABC"},          {"", ""},
  };
  for (const auto& [mpn, base] : cases) EXPECT_EQ(ti_base_part(mpn), base) << mpn;
  EXPECT_EQ(ti_product_url("LM358DR"), "https://www.ti.com/product/LM358#cad-cae-symbols");
}

TEST(Wiki, CandidateSlugsAndMatchKey) {
  EXPECT_EQ(wiki_candidate_slugs("LP5907MFX-3.3"),
            (std::vector<std::string>{"lp5907mfx-3.3", "lp5907mfx-3-3", "lp5907mfx33"}));
  EXPECT_EQ(wiki_candidate_slugs("TPS62840YBGR"), (std::vector<std::string>{"tps62840ybgr"}));
  EXPECT_EQ(wiki_match_key("TPS-62840.ybgr"), "tps62840ybgr");
}

TEST(Wiki, FileActions) {
  using K = WikiFileAction::Kind;
  struct Case {
    const char* path;
    K kind;
    const char* target;
  };
  const Case cases[] = {
      {"models/tps62840ybgr.STP", K::Import, ""},
      {"TPS62840YBGR.pdf", K::Import, ""},
      {"tps62840ybgr.kicad_sym", K::Import, ""},
      {"TPS62840YBGR.step", K::Import, ""},
      {"TPS62840.step", K::Skip, ""},  // the stem is not the part
      {"TPS62840YBGR.glb", K::Copy, "TPS62840YBGR.glb"},
      {"x/tps62840ybgr.WRL", K::Copy, "TPS62840YBGR.wrl"},
      {"tps62840-ybgr-3d-outline-Top.svg", K::Copy, "TPS62840YBGR-3d-outline-Top.svg"},
      {"other-3d-outline-top.svg", K::Skip, ""},
      {"TPS62840YBGR.zip", K::Skip, ""},
      {"README", K::Skip, ""},
  };
  for (const auto& c : cases) {
    auto action = wiki_file_action(c.path, "TPS62840YBGR");
    EXPECT_EQ(action.kind, c.kind) << c.path;
    EXPECT_EQ(action.target, c.target) << c.path;
  }
}

TEST(FetchSource, SlugsAndAliases) {
  const std::pair<const char*, std::optional<Source>> cases[] = {
      {"manufacturer", Source::Manufacturer}, {"MFR", Source::Manufacturer}, {"SnapEDA", Source::SnapMagic},
      {"snapmagic", Source::SnapMagic},       {"mouser", Source::Mouser},    {"DigiKey", Source::DigiKey},
      {"arrow", Source::Arrow},               {"UL", Source::CseUl},         {"cse", Source::CseUl},
      {"ultralibrarian", Source::CseUl},      {"cse_ul", Source::CseUl},     {"lcsc", Source::Lcsc},
      {"ruvo-wiki", std::nullopt},            {"wiki", std::nullopt},        {"", std::nullopt},
  };
  for (const auto& [slug, step] : cases) EXPECT_EQ(parse_fetch_source(slug), step) << slug;
}

TEST(UrlCredentials, ShownUrlHasNoLogin) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:s3cr%40t@www.mouser.com/c/?q=X", "https://www.mouser.com/c/?q=X"},
      {"https://u@host/", "https://host/"},
      {"https://host/path?mail=a@b", "https://host/path?mail=a@b"},  // an "@" after the host is no login
      {"https://a:b@c:d@host:8080", "https://host:8080"},
      {"about:blank", "about:blank"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(url_without_userinfo(url), shown) << url;
}

TEST(Base64, DecodesWhatBrowsersSend) {
  EXPECT_EQ(base64_decode(base64_encode("%PDF-1.7\n\x01\xff")), "%PDF-1.7\n\x01\xff");
  EXPECT_EQ(base64_decode("JVBE\nRi0x"), "%PDF-1");  // line breaks skipped
  EXPECT_EQ(base64_decode("YWI=Y2Q="), "ab");        // stops at the first "="
  EXPECT_EQ(base64_decode("YQ"), "a");
  EXPECT_EQ(base64_decode(""), "");
}

std::vector<SavedLogin> logins(std::initializer_list<SavedLogin> list) { return list; }

TEST(VendorLogins, ReportGroupsByProfileAndNamesTheBest) {
  auto saved = logins({
      {"Chrome", "Work", "www.mouser.com", "w"},
      {"Chrome", "Default", "www.digikey.com", "d1"},
      {"Chrome", "Default", "login.digikey.com", "d2"},
      {"Chrome", "Default", "www.snapeda.com", ""},
      {"Chrome", "Work", "www.ti.com", "w"},
      {"Edge", "Default", "accounts.nxp.com", "e"},
      {"Chrome", "Default", "www.mouser.com", "d1"},
      {"Chrome", "Work", "my.st.com", "w"},
      {"Chrome", "Default", "example.org", "nobody"},  // no vendor: left out
  });
  EXPECT_EQ(logins_report(saved),
            "ruvo-partwell — saved CAD/distributor logins (read-only; never passwords):\n"
            "\n  [Chrome · Default] — 3 vendor(s):\n"
            "     SnapEDA          (saved)\n"
            "     Mouser           d1\n"
            "     DigiKey          d1, d2\n"
            "\n  [Chrome · Work] — 3 vendor(s):\n"
            "     Mouser           w\n"
            "     ST               w\n"
            "     TI               w\n"
            "\n  [Edge · Default] — 1 vendor(s):\n"
            "     NXP              e\n"
            "\nBEST profile for sourcing: Chrome · Default (3 vendors). ruvo-partwell auto-switches to the right "
            "signed-in profile per vendor as it sources — no questions.\n"
            "\n=== Native-browser industry-coverage score ===\n"
            "  Chrome 5/11 vendors  (SnapEDA, Mouser, DigiKey, ST, TI)\n"
            "  Edge   1/11 vendors  (NXP)\n"
            "\nWINNER: drive in **Chrome** — broadest electronics-industry login coverage (5/11 vendors).\n");

  // One more vendor puts Work first.
  saved.push_back({"Chrome", "Work", "www.arrow.com", "w"});
  EXPECT_NE(logins_report(saved).find("BEST profile for sourcing: Chrome · Work (4 vendors)"), std::string::npos);
  EXPECT_EQ(logins_report(logins({{"Chrome", "Default", "example.org", "x"}})),
            "No saved CAD/distributor logins found in the native browser.\n"
            "HINT: install/enable the Ruvo browser extension, or sign in to a vendor once.\n");
}

TEST(VendorLogins, ProfileForAVendorPrefersTheBestCoveredProfile) {
  auto saved = logins({
      {"Chrome", "A", "www.mouser.com", "a"},
      {"Chrome", "B", "www.mouser.com", "b"},
      {"Chrome", "B", "www.digikey.com", "b"},
      {"Chrome", "C", "www.digikey.com", "c"},
      {"Chrome", "C", "www.arrow.com", "c"},
  });
  EXPECT_EQ(profile_for_vendor(saved, "mouser"), "B");
  EXPECT_EQ(profile_for_vendor(saved, "digikey"), "C");  // B and C tie: the later one
  EXPECT_EQ(profile_for_vendor(saved, "lcsc"), std::nullopt);
  EXPECT_EQ(find_login_page("snapmagic")->alias, "snapeda");
  EXPECT_EQ(find_login_page("ST"), nullptr);
}

}  // namespace
}  // namespace pw
