// The fixed names the browser work lives under. Vendor cookies are kept in
// one profile only; opening pages under any other profile loses the user's
// vendor logins.
#pragma once

namespace pw {

inline constexpr const char* kPupProfile = "ruvo-partwell";
// The isolated window of the native browser, and the window mfr-probe and
// login open pages in.
inline constexpr const char* kMainSession = "ruvo-partwell";
inline constexpr const char* kScrapeSession = "ruvo-partwell-scrape";
inline constexpr const char* kDashboardSession = "ruvo-partwell-dashboard";
inline constexpr const char* kPdfGrabSession = "pw-pdf-grab";

}  // namespace pw
