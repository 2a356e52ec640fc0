// One entry of a chip's sourcing ledger: which ladder step was tried, what
// came of it, an optional note and when.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace pw {

struct ChainEntry {
  std::string source;               // a ladder slug when this program wrote it
  std::string outcome;              // see the outcome words below
  std::optional<std::string> note;  // URL tried, error, stage text
  std::uint64_t at = 0;             // seconds since the Unix epoch
};

// Outcome words. Only `attempted` leaves a step open for the next-step rule;
// every other word counts as the step having been tried.
namespace outcome {
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kEmpty = "empty";
inline constexpr std::string_view kNotFound = "404";
inline constexpr std::string_view kBlocked = "blocked";
// The source could not be asked at all (network down, a firewall, an
// outage): tried, with nothing learnt, so the ladder moves on.
inline constexpr std::string_view kUnreachable = "unreachable";
inline constexpr std::string_view kAttempted = "attempted";
inline constexpr std::string_view kHtmlMasquerade = "html_masquerade";
inline constexpr std::string_view kPupFetchNotPdf = "pup_fetch_not_pdf";
inline constexpr std::string_view kPupNoPdfLink = "pup_no_pdf_link";
inline constexpr std::string_view kRefetchUrlResolved = "refetch_url_resolved";
inline constexpr std::string_view kRefetchFailed = "refetch_failed";
inline constexpr std::string_view kRefetchTimeout = "refetch_timeout";
inline constexpr std::string_view kRefetchUnknownSource = "refetch_unknown_source";
inline constexpr std::string_view kLcscLastResort = "lcsc_last_resort";
}  // namespace outcome

// Two questions about an outcome, kept apart on purpose:
// - delivered: the source handed over a file, by the ledger's own words
//   ("OK", anything containing "OK", or lcsc_last_resort). What pdf-check
//   blames a bad datasheet on.
// - reports_success: a looser reading for entries written by hand or by other
//   tools ("Got it", "download success", "ok"): any outcome containing "ok",
//   "success" or "got" in any letter case. What the provenance backfill
//   credits a file to.
bool outcome_delivered(std::string_view outcome);
bool outcome_reports_success(std::string_view outcome);

// An element of the ledger array as an entry: `source`, `outcome` (strings)
// and `at` (a non-negative integer) must be there; `note` may be missing,
// null or of another type (then it counts as absent). Unknown keys are
// ignored. Anything else is not an entry.
std::optional<ChainEntry> chain_entry_from_json(const Json& element);

// The entry's JSON object, always with all four keys (`note` null when absent).
Json chain_entry_to_json(const ChainEntry& entry);

}  // namespace pw
