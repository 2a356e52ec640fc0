// Which browser the scraping drives: a pup window of the desktop application
// (a cold profile) or an isolated window of the user's own signed-in browser.
// Decided once per process, at the first browser call, and then fixed.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "desktop_bridge/native_browser.h"

namespace pw {

struct ScrapeSurface {
  bool native = false;
  std::optional<std::string> target;  // the desktop to address, when one was picked

  // The command prefix of this surface's browser commands.
  std::string prefix() const { return native ? "nbrowser_" : "browser_"; }
  // How messages name it: "native browser (T)" or "pup (cold profile)".
  std::string label() const;
};

// Where users find the browser extension that the native surface needs.
inline constexpr const char* kBrowserExtensionPage = "https://wiki.ruvo.dev/desktop/browser-extension";

// `browser_choice` is PARTWELL_BROWSER: exactly "pup" forces pup and
// "native" forces the native bridge without a word; anything else detects
// and tells the user on `err` what it chose. `detect` runs only when needed.
ScrapeSurface choose_scrape_surface(const std::optional<std::string>& browser_choice,
                                    const std::function<NativeBrowser()>& detect, std::ostream& err);

}  // namespace pw
