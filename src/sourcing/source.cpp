#include "sourcing/source.h"

#include "core/text.h"

namespace pw {

std::string_view source_slug(Source step) {
  switch (step) {
    case Source::RuvoWiki: return "ruvo-wiki";
    case Source::Manufacturer: return "manufacturer";
    case Source::SnapMagic: return "snapmagic";
    case Source::Mouser: return "mouser";
    case Source::DigiKey: return "digikey";
    case Source::Arrow: return "arrow";
    case Source::CseUl: return "cse_ul";
    case Source::Lcsc: return "lcsc";
  }
  return "";
}

std::string normalize_source(std::string_view stored) {
  std::string s = ascii_lower(stored);
  if (s == "ul" || s == "cse" || s == "cseul" || s == "ultralibrarian") return "cse_ul";
  if (s == "mfr") return "manufacturer";
  if (s == "wiki" || s == "ruvo" || s == "ruvowiki" || s == "ruvo_wiki") return "ruvo-wiki";
  if (s == "snapeda") return "snapmagic";
  return s;
}

}  // namespace pw
