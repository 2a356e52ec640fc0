/*
 * Resolves stored source names through one table of lower-case spellings. Each spelling gives an
 * optional ladder step, a kind of place and an optional display label. Lookups compare
 * case-insensitively, in table order, without allocating. lookup_source, parse_source,
 * normalize_source and source_display_name all go through find_spelling. The reverse direction,
 * step to slug, is a switch, and step_label and fetch_source_list combine both directions over
 * kLadder.
 */
#include "sourcing/source.h"

#include "core/text.h"

namespace pw {

namespace {

// A row whose step is empty names only a kind of place; a row whose label is empty has no display
// name of its own.
struct Spelling {
  std::string_view name;  // lower case
  std::optional<Source> step;
  SourceKind kind;
  std::optional<std::string_view> label;
};

// Every spelling this program knows. Some name a step without a label of
// their own ("wiki", "cseul"), some a kind of place without a step
// ("samacsys", "kicad").
constexpr std::array<Spelling, 24> kSpellings = {{
    {"ruvo-wiki", Source::RuvoWiki, SourceKind::Wiki, "Ruvo Wiki"},
    {"ruvo_wiki", Source::RuvoWiki, SourceKind::Wiki, "Ruvo Wiki"},
    {"ruvowiki", Source::RuvoWiki, SourceKind::Wiki, "Ruvo Wiki"},
    {"ruvo", Source::RuvoWiki, SourceKind::Wiki, std::nullopt},
    {"wiki", Source::RuvoWiki, SourceKind::Wiki, std::nullopt},
    {"manufacturer", Source::Manufacturer, SourceKind::Manufacturer, std::nullopt},
    {"mfr", Source::Manufacturer, SourceKind::Manufacturer, std::nullopt},
    {"vendor", std::nullopt, SourceKind::Manufacturer, std::nullopt},
    {"snapmagic", Source::SnapMagic, SourceKind::Distributor, "SnapEDA"},
    {"snapeda", Source::SnapMagic, SourceKind::Distributor, "SnapEDA"},
    {"mouser", Source::Mouser, SourceKind::Distributor, "Mouser"},
    {"digikey", Source::DigiKey, SourceKind::Distributor, "DigiKey"},
    {"arrow", Source::Arrow, SourceKind::Distributor, "Arrow"},
    {"cse_ul", Source::CseUl, SourceKind::Distributor, "Component Search Engine"},
    {"cse", Source::CseUl, SourceKind::Distributor, "Component Search Engine"},
    {"cseul", Source::CseUl, SourceKind::Distributor, std::nullopt},
    {"ul", Source::CseUl, SourceKind::Distributor, "Ultra Librarian"},
    {"ultralibrarian", Source::CseUl, SourceKind::Distributor, "Ultra Librarian"},
    {"samacsys", std::nullopt, SourceKind::Distributor, "Component Search Engine"},
    {"componentsearch", std::nullopt, SourceKind::Distributor, "Component Search Engine"},
    {"lcsc", Source::Lcsc, SourceKind::Distributor, "LCSC"},
    {"kicad", std::nullopt, SourceKind::KicadLibrary, "KiCad standard library"},
    {"kicad-library", std::nullopt, SourceKind::KicadLibrary, "KiCad standard library"},
    {"kicad_community", std::nullopt, SourceKind::KicadLibrary, "KiCad standard library"},
}};

// Compares without copying: the inventory asks this for every provenance
// record of every chip.
bool equals_lower(std::string_view lower, std::string_view text) {
  // Lowering maps one byte to one byte, so different lengths can never match.
  if (lower.size() != text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only ASCII A–Z are lowered; any other byte must equal the table's byte exactly.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The 24 names are distinct, so the first hit is the only one. Nothing is trimmed, so " mouser"
// finds no row.
const Spelling* find_spelling(std::string_view stored) {
  for (const Spelling& s : kSpellings)
    if (equals_lower(s.name, stored)) return &s;
  return nullptr;
}

}  // namespace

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
  // Reached only for a value outside the enumerators.
  return "";
}

SourceName lookup_source(std::string_view stored) {
  const Spelling* s = find_spelling(stored);
  // An unknown name gets the default SourceName: no step and kind Unknown.
  return s ? SourceName{s->step, s->kind} : SourceName{};
}

std::optional<Source> parse_source(std::string_view stored) { return lookup_source(stored).step; }

std::optional<Source> parse_fetch_source(std::string_view stored) {
  auto step = parse_source(stored);
  // Example: "wiki" parses to RuvoWiki and is then refused. "vendor" has no step and also gives
  // nullopt.
  if (step == Source::RuvoWiki) return std::nullopt;
  return step;
}

std::string normalize_source(std::string_view stored) {
  // Only the spellings that name a step map; a lookalike with a trailing
  // blank stays itself and matches nothing.
  if (auto step = parse_source(stored)) return std::string(source_slug(*step));
  // Example: "SnapEDA" → "snapmagic". "Samacsys" → "samacsys", which is no ladder slug, so
  // next_step never counts it as a tried step.
  return ascii_lower(stored);
}

std::optional<std::string_view> source_display_name(std::string_view stored) {
  const Spelling* s = find_spelling(stored);
  return s ? s->label : std::nullopt;
}

std::string_view step_label(Source step) {
  // Special-cased because the "manufacturer" spelling carries no label.
  if (step == Source::Manufacturer) return "Manufacturer";
  // Example: CseUl → slug "cse_ul" → "Component Search Engine". The slug is the fallback when a
  // slug's spelling has no label.
  return source_display_name(source_slug(step)).value_or(source_slug(step));
}

std::string fetch_source_list() {
  std::string out;
  for (Source step : kLadder) {
    // Only the wiki is refused by parse_fetch_source, so this skips it alone and lists seven
    // slugs.
    if (!parse_fetch_source(source_slug(step))) continue;
    if (!out.empty()) out += ", ";
    out += source_slug(step);
  }
  return out;
}

}  // namespace pw
