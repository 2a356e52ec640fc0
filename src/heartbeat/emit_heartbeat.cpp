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
#include "library/chip_listing.h"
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

bool record_and_post(const ProcessRunner& runner, const std::string& body) {
  (void)write_file_atomic(last_heartbeat_path(), body);
  auto posted = runner(tools::curl_post_json(activity_url(), body, 2));
  return posted && posted->success();
}

bool seed_chip(const fs::path& root, const Heartbeat& h) {
  if (!names_a_chip(h.mpn)) return false;
  Json seed{{"mpn", h.mpn}, {"stage", h.stage}, {"started_at", h.ts}, {"status", "in_progress"}};
  return seed_info_if_absent(chip_dir(root, h.mpn), seed);
}

// Runs on every heartbeat, so it asks each chip only which core files its
// listing holds: no side file is read and no inventory record built.
void nag_incomplete(Reporter& out, const fs::path& root, const std::string& mpn) {
  auto chips = list_chip_dirs(root);
  if (!chips) return;
  std::size_t open = 0, listed = 0;
  for (const auto& chip : *chips) {
    auto files = list_core_files(chip.dir, chip.mpn);
    if (!files) continue;  // a folder that vanished meanwhile is no card
    ++listed;
    auto missing = missing_core_files(*files);
    if (missing.empty()) continue;
    ++open;
    if (chip.mpn != mpn) continue;
    out.blank();
    out.warn("card {} is INCOMPLETE — missing: {}", mpn, join(missing, ", "));
    out.hint("do NOT claim done on {}. Walk the ladder for each missing piece. `ruvo-partwell gate` for full status.",
             mpn);
  }
  if (open > 0)
    out.warn("{}/{} cards in library are still incomplete (run `ruvo-partwell gate` to see all).", open, listed);
}

void record_ledger_entry(Reporter& out, const fs::path& root, const std::string& mpn, const std::string& stage,
                         std::uint64_t now) {
  // An entry belongs to a chip; the placeholders have none.
  if (!names_a_chip(mpn)) return;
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

std::string activity_url() { return dashboard_local_base() + "/api/activity"; }

bool seed_chip_card(const fs::path& library_root, const std::string& mpn, const std::string& stage,
                    std::uint64_t now) {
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
  bool delivered = false;
  if (ctx.deliver) {
    delivered = ctx.deliver(body);
  } else {
    auto posted = ctx.runner(tools::curl_post_json(activity_url(), body, 2));
    delivered = posted && posted->success();
  }

  ctx.out.ok("heartbeat {} → {}", mpn, stage);
  if (!delivered) {
    ctx.out.warn("dashboard unreachable at {}. Heartbeat cached locally.", activity_url());
    ctx.out.hint("start the dashboard with `ruvo-partwell app` so users can see live progress");
  }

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

  nag_incomplete(ctx.out, ctx.library_root, mpn);
  record_ledger_entry(ctx.out, ctx.library_root, mpn, stage, now);
  check_phase(ctx.out, mpn, stage);
  return success();
}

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
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace pw
