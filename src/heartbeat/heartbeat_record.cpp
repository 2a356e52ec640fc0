/*
 * Serialises heartbeats, names the runtime files they are kept in, and judges whether a heartbeat
 * shows live work. heartbeat_body and parse_heartbeat are the write and read sides of the cached
 * last heartbeat. heartbeat_shows_work combines an age, as computed by heartbeat_age_seconds, with
 * the idle stage list.
 */
#include "heartbeat/heartbeat_record.h"

#include "core/file_io.h"
#include "core/json_text.h"
#include "core/runtime_settings.h"
#include "core/text.h"
#include "thumbnails/thumbnails.h"

namespace pw {

std::string heartbeat_body(const Heartbeat& h) {
  OrderedJson body;
  body["mpn"] = h.mpn;
  body["stage"] = h.stage;
  body["ts"] = h.ts;
  return to_compact_json(body);
}

std::optional<Heartbeat> parse_heartbeat(const std::string& text) {
  auto value = parse_json(text);
  if (!value) return std::nullopt;
  const std::string* mpn = json_string(*value, "mpn");
  const std::string* stage = json_string(*value, "stage");
  auto ts = json_uint(*value, "ts");
  // Extra keys are ignored; ts must read as an unsigned number through json_uint.
  if (!mpn || !stage || !ts) return std::nullopt;
  return Heartbeat{*mpn, *stage, *ts};
}

std::filesystem::path last_heartbeat_path() { return runtime_dir() / "ruvo-partwell-last-heartbeat.json"; }

std::filesystem::path stage_file_path(const std::string& mpn) {
  // The MPN goes straight into the file name; emit_heartbeat checks it before any write.
  return runtime_dir() / ("ruvo-partwell-stage-" + mpn + ".json");
}

std::optional<Heartbeat> read_last_heartbeat() {
  auto text = read_file(last_heartbeat_path());
  if (!text) return std::nullopt;
  return parse_heartbeat(*text);
}

std::uint64_t heartbeat_age_seconds(const Heartbeat& heartbeat, std::uint64_t now) {
  // A time in the future gives 0 instead of wrapping: ts 100 and now 90 yield 0, so the heartbeat
  // counts as fresh.
  return now > heartbeat.ts ? now - heartbeat.ts : 0;
}

const std::array<std::string_view, 4>& idle_stages() {
  static constexpr std::array<std::string_view, 4> kIdle = {"", "idle", "done", kThumbnailsReadyStage};
  return kIdle;
}

bool heartbeat_shows_work(std::string_view mpn, std::string_view stage, std::uint64_t age_seconds) {
  if (mpn.empty() || heartbeat_is_stale(age_seconds)) return false;
  // Trimmed and lowercased first: "  Done " becomes "done" and is idle, and a blank stage matches
  // "". An age of 61 seconds is already stale.
  const std::string word = ascii_lower(trim(stage));
  for (std::string_view idle : idle_stages())
    if (word == idle) return false;
  return true;
}

}  // namespace pw
