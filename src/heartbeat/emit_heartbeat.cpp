/*
 * Sends a heartbeat and runs its side effects in a fixed order. The steps are: validate the MPN,
 * cache the body in the last-heartbeat file, seed a stub info.json, and deliver it (through
 * ctx.deliver or a curl POST). Then it reports, scrolls the card through the desktop bridge, gives
 * hints for a new stub, nags about incomplete cards, records a ledger entry and checks for skipped
 * phases. Completeness counts come from the dashboard's answer when that counted the same library,
 * otherwise from a scan. Only an invalid MPN gives a failing status; other failures are ignored or
 * become warnings.
 */
#include "heartbeat/emit_heartbeat.h"

#include <chrono>

#include "core/clock.h"
#include "core/file_io.h"
#include "core/json_text.h"
#include "core/runtime_settings.h"
#include "core/text.h"
#include "heartbeat/card_scroll.h"
#include "heartbeat/heartbeat_record.h"
#include "heartbeat/progress_phase.h"
#include "inventory/chip_inventory.h"
#include "inventory/completeness.h"
#include "library/chip_record.h"
#include "library/library_root.h"
#include "desktop_bridge/session_names.h"
#include "sourcing/fetch_chain.h"
#include "sourcing/stage_classifier.h"
#include "tools/curl_commands.h"
#include "core/shell_word.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// "" and "ZZZ" are the placeholders of heartbeats that concern no chip.
bool names_a_chip(const std::string& mpn) { return !mpn.empty() && mpn != "ZZZ"; }

// The cache is written before the POST and its result is ignored, so an unreachable dashboard
// still leaves the local copy. The result is true only when the runner ran and the command
// succeeded.
bool record_and_post(const ProcessRunner& runner, const std::string& body) {
  (void)write_file_atomic(last_heartbeat_path(), body);
  auto posted = runner(tools::curl_post_json(activity_url(), body, 2));
  return posted && posted->success();
}

bool seed_chip(const fs::path& root, const Heartbeat& h) {
  if (!names_a_chip(h.mpn)) return false;
  // The stub carries the heartbeat's stage and time as started_at, with status "in_progress".
  Json seed{{"mpn", h.mpn}, {"stage", h.stage}, {"started_at", h.ts}, {"status", "in_progress"}};
  return seed_info_if_absent(chip_dir(root, h.mpn), seed);
}

void nag_incomplete(Reporter& out, const LibraryCompleteness& counted, const std::string& mpn) {
  // Two independent warnings: the named card's missing pieces (none for an empty list) and the
  // library-wide count.
  if (counted.missing && !counted.missing->empty()) {
    out.blank();
    out.warn("card {} is INCOMPLETE — missing: {}", mpn, join(*counted.missing, ", "));
    out.hint("do NOT claim done on {}. Walk the ladder for each missing piece. `ruvo-partwell gate` for full status.",
             mpn);
  }
  if (counted.incomplete > 0)
    out.warn("{}/{} cards in library are still incomplete (run `ruvo-partwell gate` to see all).", counted.incomplete,
             counted.cards);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  // Links are resolved on both sides; an error on either side counts as different folders, so the
  // dashboard's counts are then not used.
  fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

void record_ledger_entry(Reporter& out, const fs::path& root, const std::string& mpn, const std::string& stage,
                         std::uint64_t now) {
  // An entry belongs to a chip; the placeholders have none.
  if (!names_a_chip(mpn)) return;
  // Only stage texts that classify_stage_for recognises produce an entry. The message appears only
  // when the append reports that it recorded one.
  auto verdict = classify_stage_for(stage, mpn);
  if (!verdict) return;
  auto recorded = append_chain_entry(chip_dir(root, mpn), mpn, verdict->source, verdict->outcome, stage, now);
  if (recorded && *recorded)
    out.ok("chain {} → {} recorded for {} (run `ruvo-partwell next-source {}` to see what's next)",
           source_slug(verdict->source), verdict->outcome, mpn, shell_word(mpn));
}

void check_phase(Reporter& out, const std::string& mpn, const std::string& stage) {
  auto phase = progress_phase(stage);
  if (!phase) return;
  fs::path file = stage_file_path(mpn);
  std::error_code ec;
  // Example: stored phase 1 (probing), then stage "downloading STEP" gives phase 3, and 1 + 1 < 3
  // warns that "found" was skipped. Going back or up by one is silent. Without a stage file
  // nothing warns, and a stage with no phase neither warns nor rewrites the file.
  if (fs::exists(file, ec)) {
    unsigned previous = 0;
    if (auto stored = read_json_value(file))
      if (auto p = json_uint(*stored, "phase")) previous = static_cast<unsigned>(*p & 0xFF);
    if (previous + 1 < *phase)
      out.warn(
          "stage jumped {}→{} for {} ({}→{}) — skipped intermediate stages. Did the file actually land? Did you "
          "heartbeat \"downloading\" / \"pulling\" / \"importing\"?",
          previous, *phase, mpn, phase_name(previous), phase_name(*phase));
  }
  OrderedJson record;
  record["phase"] = *phase;
  record["stage"] = stage;
  (void)write_file_atomic(file, to_compact_json(record));
}

}  // namespace

std::optional<LibraryCompleteness> answered_completeness(const std::string& answer, const fs::path& library_root) {
  auto parsed = parse_json(answer);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json* ok = json_member(*parsed, "ok");
  const std::string* library = json_string(*parsed, "library");
  auto cards = json_uint(*parsed, "cards");
  auto incomplete = json_uint(*parsed, "incomplete");
  // Every field must pass: ok a boolean true, library a string, cards and incomplete unsigned with
  // incomplete ≤ cards. A bare {"ok":true} fails here for lack of "library".
  if (!ok || !ok->is_boolean() || !ok->get<bool>() || !library || !cards || !incomplete || *incomplete > *cards) return std::nullopt;
  if (!same_folder(*library, library_root)) return std::nullopt;
  LibraryCompleteness counted{*cards, *incomplete, std::nullopt};
  // "missing" is optional, but when present it must be an array of strings only; one bad element
  // rejects the whole answer.
  if (const Json* missing = json_member(*parsed, "missing")) {
    if (!missing->is_array()) return std::nullopt;
    counted.missing.emplace();
    for (const Json& item : *missing) {
      if (!item.is_string()) return std::nullopt;
      counted.missing->push_back(item.get<std::string>());
    }
  }
  return counted;
}

std::string activity_url() { return dashboard_local_base() + "/api/activity"; }

bool seed_chip_card(const fs::path& library_root, const std::string& mpn, const std::string& stage,
                    std::uint64_t now) {
  // Placeholder MPNs skip validation, and seed_chip then returns false for them.
  if (names_a_chip(mpn) && !check_mpn(mpn)) return false;
  return seed_chip(library_root, Heartbeat{mpn, stage, now});
}

bool post_heartbeat(const ProcessRunner& runner, const std::string& mpn, const std::string& stage,
                    std::uint64_t now) {
  return record_and_post(runner, heartbeat_body({mpn, stage, now}));
}

Status emit_heartbeat(HeartbeatContext& ctx, const std::string& mpn, const std::string& stage, std::uint64_t now) {
  // The MPN names the chip folder and the stage file: refused before either
  // (or anything else) is written.
  if (names_a_chip(mpn))
    if (Status valid = check_mpn(mpn); !valid) return valid;
  Heartbeat h{mpn, stage, now};
  std::string body = heartbeat_body(h);
  (void)write_file_atomic(last_heartbeat_path(), body);
  bool seeded = seed_chip(ctx.library_root, h);
  std::optional<std::string> answer;
  // deliver takes precedence; a POST counts only when it succeeded, and its output becomes the
  // answer parsed for completeness.
  if (ctx.deliver) {
    answer = ctx.deliver(body);
  } else if (auto posted = ctx.runner(tools::curl_post_json(activity_url(), body, 2)); posted && posted->success()) {
    answer = std::move(posted->out);
  }
  const bool delivered = answer.has_value();

  ctx.out.ok("heartbeat {} → {}", mpn, stage);
  if (!delivered) {
    ctx.out.warn("dashboard unreachable at {}. Heartbeat cached locally.", activity_url());
    ctx.out.hint("start the dashboard with `ruvo-partwell app` so users can see live progress");
  }

  // The scroll is tried even when delivery failed and for placeholder MPNs; a failed call warns,
  // while a run that did not succeed stays silent.
  auto scrolled = ctx.bridge.browser_eval(std::string(kDashboardSession), card_scroll_expression(mpn));
  if (!scrolled)
    ctx.out.warn("could not scroll card {} into focus: {}", mpn, scrolled.error().message());
  else if (scrolled->success())
    ctx.out.ok("scrolled card {} into focus on dashboard", mpn);

  if (seeded) {
    ctx.out.blank();
    ctx.out.hint(
        "new stub created for {}. ALWAYS start at the manufacturer's site, then walk the ladder IN ORDER (no "
        "skipping). See `ruvo-partwell sources` for the full priority list.",
        mpn);
    ctx.out.hint(
        "Order: Mfr → SnapMagic → Mouser → DigiKey → Arrow → CSE/UL → LCSC. LCSC is LAST RESORT — surface 'no "
        "manufacturer CAD' to user before reaching for it.");
  }

  // A dashboard serving this library has every chip's record at hand; only
  // without one are the chip folders listed here.
  std::optional<LibraryCompleteness> counted;
  if (answer) counted = answered_completeness(*answer, ctx.library_root);
  if (!counted)
    if (auto scanned = scan_library_completeness(ctx.library_root, mpn)) counted = std::move(*scanned);
  if (counted) nag_incomplete(ctx.out, *counted, mpn);
  // Both run on every heartbeat, after any nagging, whatever the delivery outcome.
  record_ledger_entry(ctx.out, ctx.library_root, mpn, stage, now);
  check_phase(ctx.out, mpn, stage);
  return success();
}

// The first heartbeat is emitted with output before the thread starts. The lambda copies the
// runner, so the thread does not use ctx afterwards. It wakes every 500 ms, and every 12th wake (6
// s) posts quietly.
KeepaliveHeartbeat::KeepaliveHeartbeat(HeartbeatContext& ctx, std::string mpn, std::string stage) {
  (void)emit_heartbeat(ctx, mpn, stage, unix_now_seconds());
  thread_ = std::thread([this, runner = ctx.runner, mpn = std::move(mpn), stage = std::move(stage)] {
    using namespace std::chrono_literals;
    unsigned steps = 0;
    while (!stop_.load()) {
      std::this_thread::sleep_for(500ms);
      if (stop_.load()) break;
      if (++steps % 12 == 0) post_heartbeat(runner, mpn, stage, unix_now_seconds());
    }
  });
}

KeepaliveHeartbeat::~KeepaliveHeartbeat() {
  // stop_ is set before the join. The thread checks it right after each sleep, so the join waits
  // at most about one 500 ms sleep.
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace pw
