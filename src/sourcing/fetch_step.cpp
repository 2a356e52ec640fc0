/*
 * Maps a --source word, lower-cased first, to a ladder step through a fixed alias list; any other
 * word, the wiki's names included, gives nullopt.
 */
#include "sourcing/fetch_step.h"

#include "core/text.h"

namespace pw {

std::optional<Source> fetch_step_from_slug(std::string_view slug) {
  const std::string s = ascii_lower(slug);
  if (s == "manufacturer" || s == "mfr") return Source::Manufacturer;
  if (s == "snapmagic" || s == "snapeda") return Source::SnapMagic;
  if (s == "mouser") return Source::Mouser;
  if (s == "digikey") return Source::DigiKey;
  if (s == "arrow") return Source::Arrow;
  if (s == "cse_ul" || s == "cse" || s == "ul" || s == "ultralibrarian") return Source::CseUl;
  if (s == "lcsc") return Source::Lcsc;
  return std::nullopt;
}

}  // namespace pw
