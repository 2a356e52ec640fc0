/*
 * Runs sources in a fresh sandbox and requires the exact ladder text: eight steps from ruvo-wiki
 * down to lcsc, each with its site and hint, then two closing hints, and exit code 0.
 */
#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace pw::test {
namespace {

TEST(Sources, PrintsTheLadderInOrderWithItsHints) {
  Sandbox sb;
  auto r = sb.run({"sources"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Step names are padded to sixteen columns so the site column lines up; for example ruvo-wiki
  // takes nine characters plus seven spaces and manufacturer twelve plus four. Any change of
  // order, spacing or wording fails this exact comparison.
  EXPECT_EQ(r.out,
            "Sourcing-ladder priority (always go in order, never skip):\n"
            "\n"
            "  1. ruvo-wiki       wiki.ruvo.dev — reuse an already-published, Ruvo-vetted CAD bundle. TRY FIRST: if "
            "the part exists here we skip the external vendors entirely (free, fast, Ruvo-consistent geometry + "
            "provenance).\n"
            "  2. manufacturer    <mfr>.com — STEP, datasheet, lifecycle. ALWAYS try first, even when confident.\n"
            "  3. snapmagic       www.snapeda.com — free CAD bundles, login-gated. Right after manufacturer.\n"
            "  4. mouser          www.mouser.com — stock + pricing always; sometimes ECAD Models / CSE deep-links.\n"
            "  5. digikey         www.digikey.com — broader catalog; STEP + datasheet on every product page.\n"
            "  6. arrow           www.arrow.com — niche distributor.\n"
            "  7. cse_ul          componentsearchengine.com / www.ultralibrarian.com — only when mfr links "
            "there.\n"
            "  8. lcsc            www.lcsc.com / jlcpcb.com — LAST RESORT. Avoid if possible; tell user we couldn't "
            "find it on the manufacturer's site instead.\n"
            "\n"
            "HINT: LCSC is LAST RESORT — avoid if possible. Surface 'no manufacturer CAD' to user before reaching for "
            "LCSC.\n"
            "HINT: Stock data (stock.json) comes from Mouser regardless of where CAD/PDFs land.\n");
}

}  // namespace
}  // namespace pw::test
