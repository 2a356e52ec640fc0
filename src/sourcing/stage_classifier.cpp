#include "sourcing/stage_classifier.h"

#include "core/text.h"
#include "sourcing/chain_entry.h"
#include "sourcing/web_domains.h"

namespace pw {

namespace {

// The words that name each step, checked in this order: a text that names
// a manufacturer and a distributor is the manufacturer's.
struct StepWords {
  Source step;
  std::initializer_list<std::string_view> words;
};
const StepWords kStepWords[] = {
    {Source::Manufacturer, {"manufacturer", "mfr ", " mfr,", "vendor"}},
    {Source::SnapMagic, {"snapmagic", "snapeda"}},
    {Source::Mouser, {"mouser"}},
    {Source::DigiKey, {"digikey"}},
    {Source::Arrow, {"arrow"}},
    {Source::CseUl, {"cse", "ultra librarian", "ultralibrarian", "componentsearchengine"}},
    {Source::Lcsc, {"lcsc"}},
};

// A stage names the maker's site by its domain too; "trying somevendor.com"
// names a site that is none of the distributors: the agent is on a
// manufacturer's own site.
std::optional<Source> stage_source(std::string_view s) {
  if (contains_any(s, {maker_domain::kStMicro, maker_domain::kTexasInstruments, maker_domain::kNxp, "nordic",
                       "microchip", "ti "}))
    return Source::Manufacturer;
  auto named = source_named_in(s);
  if (!named && contains(s, ".com") && contains(s, "trying ")) return Source::Manufacturer;
  return named;
}

// "ok" as a word of its own: between blanks, or opening or closing the text
// ("SnapMagic OK" is how the agent is taught to report success). "book" and
// "okay" are not it.
bool says_ok(std::string_view s) {
  return contains(s, " ok ") || s == "ok" || s.starts_with("ok ") || s.ends_with(" ok");
}

std::optional<std::string_view> stage_outcome(std::string_view s) {
  if (contains_any(s, {"imported", "download ok"}) || says_ok(s)) return outcome::kOk;
  if (contains_any(s, {"empty", "no result", "not carried", "not_carried"})) return outcome::kEmpty;
  if (contains_any(s, {"404", "not found"})) return outcome::kNotFound;
  if (contains_any(s, {"blocked", "captcha", "cdn"})) return outcome::kBlocked;
  if (contains_any(s, {"trying", "probing", "driving", "falling to"})) return std::nullopt;
  return outcome::kAttempted;
}

}  // namespace

std::optional<Source> source_named_in(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (const StepWords& row : kStepWords)
    if (contains_any(lower, row.words)) return row.step;
  return std::nullopt;
}

std::optional<StageVerdict> classify_stage(std::string_view stage) {
  const std::string s = ascii_lower(stage);
  auto source = stage_source(s);
  if (!source) return std::nullopt;
  auto result = stage_outcome(s);
  if (!result) return std::nullopt;
  return StageVerdict{*source, std::string(*result)};
}

std::optional<StageVerdict> classify_stage_for(std::string_view stage, std::string_view mpn) {
  if (mpn.empty()) return classify_stage(stage);
  const std::string lower = ascii_lower(stage);
  const std::string needle = ascii_lower(mpn);
  // Lower-casing touches ASCII letters only, so positions in `lower` are
  // positions in `stage`; a blank keeps the words on either side apart.
  std::string rest;
  std::size_t pos = 0;
  for (std::size_t hit = lower.find(needle); hit != std::string::npos; hit = lower.find(needle, pos)) {
    rest.append(stage.substr(pos, hit - pos));
    rest += ' ';
    pos = hit + needle.size();
  }
  rest.append(stage.substr(pos));
  return classify_stage(rest);
}

}  // namespace pw
