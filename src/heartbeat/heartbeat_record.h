// The heartbeat: a one-line progress report ("stage") for one MPN, given
// before every state change so the person watching the dashboard sees live
// progress. The most recent one from any MPN is kept in a file that
// `selfcheck` and `hint` read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

struct Heartbeat {
  std::string mpn;    // may be empty
  std::string stage;  // e.g. "navigating UL", "downloading STEP", "imported"
  std::uint64_t ts = 0;
};

// Compact JSON with the keys in the order mpn, stage, ts.
std::string heartbeat_body(const Heartbeat& heartbeat);
// A heartbeat read back; all three keys are required.
std::optional<Heartbeat> parse_heartbeat(const std::string& text);

std::filesystem::path last_heartbeat_path();
std::filesystem::path stage_file_path(const std::string& mpn);

// The last heartbeat of any MPN; none when the file is missing or unparsable.
std::optional<Heartbeat> read_last_heartbeat();
// Seconds since the heartbeat was made; 0 when its time lies in the future.
std::uint64_t heartbeat_age_seconds(const Heartbeat& heartbeat, std::uint64_t now);

// A heartbeat older than this many seconds no longer shows live progress.
inline constexpr std::uint64_t kHeartbeatStaleAfterSeconds = 60;

inline bool heartbeat_is_stale(std::uint64_t age_seconds) { return age_seconds > kHeartbeatStaleAfterSeconds; }

// The stages that end the work on a chip ("thumbnails ready" closes a fetch).
const std::array<std::string_view, 4>& idle_stages();

// Whether a heartbeat shows the agent at work: it names a chip, its stage
// (in any case, blanks around it aside) is not an idle one, and it is not
// stale. The dashboard is sent this verdict rather than deciding it.
bool heartbeat_shows_work(std::string_view mpn, std::string_view stage, std::uint64_t age_seconds);

}  // namespace pw
