// The one vocabulary of source names. The ledger stores a ladder step by its
// slug; provenance records, entries written by hand and other tools use other
// spellings ("ul", "mfr", "snapeda", "kicad", …). Every module that reads a
// source name (the ladder, provenance backfill, pdf-check, display labels,
// the dashboard) asks here what the name means.
#pragma once

#include <array>
#include <optional>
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

// What kind of place a source name stands for.
enum class SourceKind {
  Wiki,          // the maker's wiki of published bundles
  Manufacturer,  // the part's maker ("manufacturer", "mfr", "vendor")
  Distributor,   // a distributor or bundle site (SnapMagic, Mouser, CSE, Ultra Librarian, …)
  KicadLibrary,  // the KiCad standard library, which ships no datasheets
  Unknown,       // a name this program does not know
};

// The meaning of a stored source name, compared after ASCII lower-casing.
struct SourceName {
  std::optional<Source> step;  // the ladder step it names, when it names one
  SourceKind kind = SourceKind::Unknown;
};
SourceName lookup_source(std::string_view stored);

// The ladder step a stored name stands for ("ul" → cse_ul, "SnapEDA" →
// snapmagic); nullopt when it names none.
std::optional<Source> parse_source(std::string_view stored);

// The steps a browser fetch (refetch, pup-pdf-fetch) may be pointed at: every
// step but the wiki, which is reused whole and never fetched from.
std::optional<Source> parse_fetch_source(std::string_view stored);

// A stored source name as a slug: the aliases mapped, anything else lower-
// cased as it is, so it may name no step at all. How next-source reads the
// ledger.
std::string normalize_source(std::string_view stored);

// How the dashboard names a source: "Mouser", "SnapEDA", "Ultra Librarian",
// "KiCad standard library", …; nullopt for the manufacturer (named after the
// maker, see source_label) and for names without a label of their own.
std::optional<std::string_view> source_display_name(std::string_view stored);

// How the dashboard names a ladder step in a menu: its display name, and
// "Manufacturer" for the maker's own site.
std::string_view step_label(Source step);

// The slugs `parse_fetch_source` takes, in ladder order, comma-separated:
// "manufacturer, snapmagic, …, lcsc".
std::string fetch_source_list();

}  // namespace pw
