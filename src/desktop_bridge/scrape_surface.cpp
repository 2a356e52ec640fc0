/*
 * Picks the browser surface from the PARTWELL_BROWSER choice and a detection callback, and gives
 * the label that messages use for it.
 */
#include "desktop_bridge/scrape_surface.h"

#include <fmt/format.h>

namespace pw {

std::string ScrapeSurface::label() const {
  if (!native) return "pup (cold profile)";
  if (target) return fmt::format("native browser ({})", *target);
  return "native browser";
}

ScrapeSurface choose_scrape_surface(const std::optional<std::string>& browser_choice,
                                    const std::function<NativeBrowser()>& detect, std::ostream& err) {
  // A forced pup choice returns before detect runs, so no bridge is asked.
  if (browser_choice && *browser_choice == "pup") return {false, std::nullopt};
  NativeBrowser found = detect();
  // A forced native choice still runs detect, but only to learn a target. If nothing was found,
  // the target is empty and the surface is still native.
  if (browser_choice && *browser_choice == "native") return {true, found.target};
  if (!found.found) {
    err << "[ruvo-partwell] native-browser bridge not found — falling back to pup (cold profile). "
           "Install the Ruvo browser extension for your REAL logins + to skip bot-walls that block headless "
           "Chrome (DigiKey blocks it outright): "
        << kBrowserExtensionPage << "\n";
    // err is flushed on both detected paths, so the notice appears before any later browser
    // output.
    err.flush();
    return {false, std::nullopt};
  }
  err << fmt::format(
      "[ruvo-partwell] sourcing in an ISOLATED window of your signed-in browser (native-browser bridge{}). "
      "Real logins, your distributor pricing, no bot-walls.\n",
      found.target ? ", " + *found.target : "");
  err.flush();
  return {true, found.target};
}

}  // namespace pw
