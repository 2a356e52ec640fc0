// The sourcing ladder's steps. The ledger stores a step by its slug; entries
// written by hand or by other tools use other spellings, which
// normalize_source maps back.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pw {

// In ladder order: the index is the step's rank.
enum class Source {
  RuvoWiki,
  Manufacturer,
  SnapMagic,
  Mouser,
  DigiKey,
  Arrow,
  CseUl,
  Lcsc,
};

inline constexpr std::array<Source, 8> kLadder = {Source::RuvoWiki, Source::Manufacturer, Source::SnapMagic,
                                                  Source::Mouser,   Source::DigiKey,      Source::Arrow,
                                                  Source::CseUl,    Source::Lcsc};

std::string_view source_slug(Source step);

// A stored source name as a slug: lower-cased, with the known aliases
// ("ul", "mfr", "snapeda", "wiki", …) mapped. Anything else comes back
// lower-cased as it is, so it may name no step at all.
std::string normalize_source(std::string_view stored);

}  // namespace pw
